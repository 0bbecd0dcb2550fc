// The offline files are read strictly: anything doubtful counts as absent. The
// program reads them three ways, building the whole document (pass, queue),
// walking it for one fact (the queue's length, the snapshot's time), or
// proving that a queue is already in the program's own form so that a new
// entry can be written into it; none may ever disagree with the full parse
// and nlohmann::json's own writer about any file, or the status would count
// entries that the queue cannot list, trust a snapshot that no longer parses,
// or an add would store other bytes than a full rewrite.
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

#include "fuzz_check.hpp"
#include "offline/canonical_json.hpp"
#include "offline/json_file.hpp"
#include "offline/status.hpp"
#include "offline/timestamp.hpp"

using namespace halvane::offline;
using json = nlohmann::json;

namespace {

// The key of a top-level object that the walk is asked to pick out, as the
// status asks for the snapshot's generated_at; chosen by the first byte.
constexpr std::string_view wanted_keys[] = {"generated_at", "latest", "expires_at", "id", ""};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size == 0) return 0;
    const std::string_view wanted = wanted_keys[data[0] % std::size(wanted_keys)];
    const std::string_view bytes(reinterpret_cast<const char*>(data + 1), size - 1);

    const std::optional<json> document = parse_json_document(bytes);
    const std::optional<document_outline> outline = outline_json_document(bytes, wanted);
    FUZZ_CHECK(document.has_value() == outline.has_value());

    // Bytes taken as the program's own form are exactly what the full parse
    // and dump() give, with the same elements and ids.
    if (const std::optional<canonical_array> proven = prove_canonical_array(bytes)) {
        FUZZ_CHECK(document.has_value() && document->is_array() && document->dump() == bytes);
        FUZZ_CHECK(proven->elements == document->size());
        std::size_t string_ids = 0;
        for (const json& element : *document) {
            if (!element.is_object() || !element.contains("id") || !element["id"].is_string()) continue;
            FUZZ_CHECK(string_ids < proven->string_ids.size());
            FUZZ_CHECK(proven->string_ids[string_ids++] ==
                       escaped_string_body(element["id"].get_ref<const std::string&>()));
        }
        FUZZ_CHECK(string_ids == proven->string_ids.size());
    }
    if (!document) return 0;

    // The walk tells the same about the top level as the built document.
    FUZZ_CHECK(outline->root_type == document->type());
    FUZZ_CHECK(outline->array_elements == (document->is_array() ? document->size() : 0));
    if (!wanted.empty()) {
        const json field = field_or_null(*document, wanted);
        const bool structured = field.is_object() || field.is_array();
        FUZZ_CHECK(outline->wanted_is_structured == structured);
        if (document->is_object() && document->contains(wanted) && !structured) {
            FUZZ_CHECK(outline->wanted_scalar == field);
        } else {
            FUZZ_CHECK(!outline->wanted_scalar.has_value());
        }
    }

    // What the program writes back (the queue after a change, a pass copied
    // into an entry) reads back as the same document.
    const std::string written = serialise_json(*document);
    FUZZ_CHECK(written == document->dump());
    const std::optional<json> again = parse_json_document(written);
    FUZZ_CHECK(again == document);

    // A pass is judged complete only with an expiry that the reader takes,
    // and that expiry is the one the status judges by.
    if (pass_is_complete(*document)) {
        const auto expires_at = read_timestamp((*document)["expires_at"].get<std::string>());
        FUZZ_CHECK(expires_at.has_value() && pass_expiry(*document) == *expires_at);
    }
    return 0;
}
