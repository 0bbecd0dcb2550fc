// Media that a presentation starts: nobody clicks on a projector, so an
// output's page starts video and sound by itself, and so does the web app in
// the main window; a page elsewhere in the main window is held to the
// engine's rule that only silent media start without a click. The sound goes
// to a sound server of the test's own, which says what it hears.
#include <gio/gio.h>

#include "screens_fixture.hpp"
#include "sound_server.hpp"

namespace halvane::testing {
namespace {

using json = nlohmann::json;

// The engine takes a script that the test runs in a page for one the user
// started; a timer of more than a second sheds that, as nothing the user did
// is then still going on. What follows it is the page's own doing.
constexpr const char* long_after_the_user = "await new Promise((done) => setTimeout(done, 1500));";

// Starts the media at `src` (a <video>, or an <audio> for sound only) with
// no gesture and gives what became of it a second and a half later: the
// refusal's name, or whether it plays, with its sound, and moves on. It
// goes on playing, round and round, until stop_script.
std::string play_script(const std::string& src, bool video) {
    return std::string(long_after_the_user) + "const media = document.createElement(" +
           json(video ? "video" : "audio").dump() + ");"
           "media.src = " + json(src).dump() + "; media.loop = true; document.body.append(media);"
           "try { await media.play(); } catch (e) { return e.name; }"
           "const started = media.currentTime;"
           "await new Promise((done) => setTimeout(done, 1500));"
           "return {muted: media.muted, volume: media.volume,"
           "  advanced: media.currentTime > started, error: media.error ? media.error.code : 0};";
}

const json played = {{"muted", false}, {"volume", 1}, {"advanced", true}, {"error", 0}};
constexpr const char* stop_script =
    "for (const media of document.querySelectorAll('video, audio')) { media.pause(); media.remove(); }"
    "return true;";

// A Web Audio context made by the page: "running" once the engine lets it
// make sound.
const std::string audio_context_script = std::string(long_after_the_user) +
    "const context = new AudioContext();"
    "if (context.state !== 'running') await new Promise((done) => {"
    "  context.onstatechange = () => { if (context.state === 'running') done(); };"
    "  setTimeout(done, 5000);"
    "});"
    "const state = context.state; await context.close(); return state;";

class output_media : public presenting_fixture {
protected:

    // Plays the clip in the window and checks that it is heard: it plays
    // unmuted in the page, and its stream reaches the sound server.
    void expect_heard(shell::window* window, const std::string& clip, bool video) {
        EXPECT_EQ(eval(window, play_script(clip, video), 20s), played);
        EXPECT_TRUE(wait_for([&] { return m_sound.sounding_streams() > 0; }, 5s)) << "no sound reached the server";
        eval(window, stop_script);
        EXPECT_TRUE(wait_for([&] { return m_sound.sounding_streams() == 0; }, 5s));
    }

    // Made before the program starts: its web processes find the server as
    // they start.
    sound_server m_sound;
};

TEST_F(output_media, each_output_plays_video_with_its_sound_and_runs_web_audio_with_no_click) {
    for (const char* kind : {"stage", "audience"}) {
        SCOPED_TRACE(kind);
        expect_heard(output(kind), "/media/clip.mp4", true);
        EXPECT_EQ(eval(output(kind), audio_context_script, 20s), "running");
    }
}

TEST_F(output_media, every_format_a_church_plays_plays_on_an_output) {
    const std::pair<const char*, bool> clips[] = {
        {"/media/clip.mp4", true},   // H.264 with AAC
        {"/media/clip.webm", true},  // VP8 with Opus
        {"/media/clip.mp3", false},
        {"/media/clip.wav", false},
    };
    for (const auto& [clip, video] : clips) {
        SCOPED_TRACE(clip);
        expect_heard(output("audience"), clip, video);
    }
}

// Blank Audience silences what the audience output plays, and the clip goes
// on meanwhile: off again, it is heard where it has got to.
TEST_F(output_media, a_blanked_audience_is_silent_and_its_clip_plays_on) {
    ASSERT_EQ(eval(output("audience"), play_script("/media/clip.wav", false), 20s), played);
    ASSERT_TRUE(wait_for([&] { return m_sound.sounding_streams() == 1; }, 5s));
    const auto blank = [] {
        g_action_group_activate_action(G_ACTION_GROUP(g_application_get_default()), "menu",
                                       g_variant_new_string("blank-audience"));
    };
    blank();
    EXPECT_TRUE(wait_for([&] { return m_sound.sounding_streams() == 0; }, 2s)) << "still heard while blanked";
    // Playing on meanwhile, unheard.
    EXPECT_EQ(eval(output("audience"), R"(
        const audio = document.querySelector('audio'), before = audio.currentTime;
        await new Promise((done) => setTimeout(done, 500));
        return [audio.paused, audio.muted, audio.currentTime !== before])"),
              json({false, false, true}));
    blank();
    EXPECT_TRUE(wait_for([&] { return m_sound.sounding_streams() == 1; }, 2s)) << "not heard again";
}

TEST_F(output_media, the_main_window_plays_sound_on_the_web_app_only) {
    expect_heard(main_window(), "/media/clip.mp4", true);
    EXPECT_EQ(eval(main_window(), audio_context_script, 20s), "running");

    // A page of another site in the main window is held to the engine's rule.
    ASSERT_NO_FATAL_FAILURE(open(main_window(), https_page("video.example.test")));
    EXPECT_EQ(eval(main_window(), play_script("https://app.halvane.test/media/clip.mp4", true), 20s),
              "NotAllowedError");
    // Back on the web app, its media start by themselves again.
    ASSERT_NO_FATAL_FAILURE(open(main_window(), https_page("app.halvane.test")));
    expect_heard(main_window(), "/media/clip.mp4", true);

    // A redirect is judged by where it leads, either way.
    const auto through_redirect = [&](const std::string& from, const std::string& to) {
        ASSERT_TRUE(main_window()->navigate("https://" + from + "/redirect?to=" + to));
        ASSERT_TRUE(wait_for([&] {
            const auto state = try_eval(main_window(), "return location.href + ' ' + document.readyState", 2s);
            return state && *state == json(to + " complete").dump();
        }));
    };
    ASSERT_NO_FATAL_FAILURE(through_redirect("app.halvane.test", https_page("video.example.test")));
    EXPECT_EQ(eval(main_window(), play_script("https://app.halvane.test/media/clip.mp4", true), 20s),
              "NotAllowedError");
    ASSERT_NO_FATAL_FAILURE(through_redirect("video.example.test", https_page("app.halvane.test")));
    expect_heard(main_window(), "/media/clip.mp4", true);
}

}  // namespace
}  // namespace halvane::testing
