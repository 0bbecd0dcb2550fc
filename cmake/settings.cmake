# Settings compiled into the program. A build points elsewhere by setting these
# cache variables at configure time, e.g. -DHALVANE_BASE_URL=http://localhost:8080.
# The defaults lie under the reserved .example domain, so that no real third
# party ever receives the program's probes or pings.
set(HALVANE_SERVICE_DOMAIN "halvane.example" CACHE STRING
    "Registrable domain of the service; the hosted web app lives on a subdomain of it")
set(HALVANE_BASE_URL "https://app.halvane.example" CACHE STRING
    "HTTPS origin of the hosted web app, no path and no trailing slash")
set(HALVANE_APP_ID "example.halvane.desktop" CACHE STRING
    "Application identifier (reverse service domain + .desktop); names the data folder")
# The version the program reports and compares with the update manifest's.
# Another value serves a build that stands for a later release (the demo's).
set(HALVANE_VERSION "${PROJECT_VERSION}" CACHE STRING
    "Version of the program (MAJOR.MINOR.PATCH, optionally -pre.release and +build)")
if(NOT HALVANE_VERSION MATCHES "^(0|[1-9][0-9]*)\\.(0|[1-9][0-9]*)\\.(0|[1-9][0-9]*)(-[0-9A-Za-z.-]+)?(\\+[0-9A-Za-z.-]+)?$")
  message(FATAL_ERROR "HALVANE_VERSION is MAJOR.MINOR.PATCH (optionally -pre.release and +build), not ${HALVANE_VERSION}")
endif()
set(HALVANE_UPDATE_MANIFEST_URL "https://releases.halvane.example/desktop/latest.json" CACHE STRING
    "Update manifest address; its path ends in /desktop/latest.json")
# The key below is a placeholder that every maker replaces with their own.
set(_placeholder_pubkey
    "dW50cnVzdGVkIGNvbW1lbnQ6IG1pbmlzaWduIHB1YmxpYyBrZXkgNDlBQjFFQjQzQjE3NkE1QgpSV1JiYWhjN3RCNnJTY3d2VU1XQm9nT3l4dU5ONkdKZ0hLd1VEZ2NRNkFqdGNqSE5CSm1WVWFGTQo=")
set(HALVANE_UPDATE_PUBKEY "${_placeholder_pubkey}"
    CACHE STRING "Base64 of the two-line minisign public key that signs updates")
set(HALVANE_ALLOWED_OUTSIDE_HOSTS
    # payment services
    "stripe.com;stripe.network;paypal.com;paypalobjects.com;squareup.com;square.site;paystack.com;paystack.co;flutterwave.com;adyen.com;razorpay.com"
    # sign-in and social services
    "accounts.google.com;login.microsoftonline.com;login.live.com;appleid.apple.com;facebook.com;instagram.com;twitter.com;x.com;linkedin.com;youtube.com;tiktok.com"
    # accounting services
    "xero.com;intuit.com"
    CACHE STRING "Outside domains (and their subdomains) admitted into popup windows")

# ON: the program downloads and installs signed updates; OFF: it never does
# and only tells the user about newer versions, as a build that a package
# manager installs must. Left empty, it follows the key: a build given no key
# of its maker's would trust whoever holds the placeholder's, so it installs
# nothing.
set(_self_update_doc
    "ON: download and install signed updates; OFF: only tell about newer versions; empty: ON when HALVANE_UPDATE_PUBKEY is given")
# A folder configured when ON was the plain default holds that ON under the
# option's former description: it follows the key from now on, too.
get_property(_self_update_help CACHE HALVANE_SELF_UPDATE PROPERTY HELPSTRING)
if(_self_update_help STREQUAL "Check for, download and install signed updates")
  set(HALVANE_SELF_UPDATE "" CACHE STRING "${_self_update_doc}" FORCE)
endif()
set(HALVANE_SELF_UPDATE "" CACHE STRING "${_self_update_doc}")
set_property(CACHE HALVANE_SELF_UPDATE PROPERTY STRINGS ";ON;OFF")
if(HALVANE_SELF_UPDATE STREQUAL "")
  if(HALVANE_UPDATE_PUBKEY STREQUAL _placeholder_pubkey)
    set(_self_update OFF)
  else()
    set(_self_update ON)
  endif()
elseif(HALVANE_SELF_UPDATE)
  if(HALVANE_UPDATE_PUBKEY STREQUAL _placeholder_pubkey)
    message(FATAL_ERROR "HALVANE_SELF_UPDATE=ON needs the key that signs your releases: set HALVANE_UPDATE_PUBKEY "
                        "to the Base64 of its minisign public key file (base64 -w0 halvane.pub).")
  endif()
  set(_self_update ON)
else()
  set(_self_update OFF)
endif()
# The rest of the build (the package's check, for one) reads the decision,
# not the cache entry, which may be empty.
set(HALVANE_SELF_UPDATE ${_self_update})

# Test and demo builds only: the updater may fetch over plain HTTP from this
# computer (127.0.0.0/8, localhost, ::1), and from nowhere else.
option(HALVANE_UPDATE_ALLOW_HTTP "Admit plain-HTTP update addresses on this computer (tests and demos only)" OFF)
foreach(_flag HALVANE_SELF_UPDATE HALVANE_UPDATE_ALLOW_HTTP)
  if(${_flag})
    set(${_flag}_CPP true)
  else()
    set(${_flag}_CPP false)
  endif()
endforeach()

list(LENGTH HALVANE_ALLOWED_OUTSIDE_HOSTS _hosts_count)
set(HALVANE_ALLOWED_OUTSIDE_HOSTS_CPP "")
foreach(_host IN LISTS HALVANE_ALLOWED_OUTSIDE_HOSTS)
  string(APPEND HALVANE_ALLOWED_OUTSIDE_HOSTS_CPP "    \"${_host}\",\n")
endforeach()
configure_file(${CMAKE_CURRENT_LIST_DIR}/config.hpp.in
               ${CMAKE_BINARY_DIR}/generated/config.hpp @ONLY)
configure_file(${CMAKE_CURRENT_LIST_DIR}/program_version.hpp.in
               ${CMAKE_BINARY_DIR}/generated/program_version.hpp COPYONLY)

# The version, alone in a library of one file:
#   halvane_version_library(TARGET VERSION STATIC|OBJECT)
# An executable built as another version links an OBJECT one directly, so
# that its object file comes first: the linker takes that definition and then leaves out the
# default one in the STATIC halvane_version, which every target links (see
# CMakeLists.txt). Such a build compiles only that file again.
function(halvane_version_library target version type)
  set(HALVANE_VERSION ${version})
  configure_file(${PROJECT_SOURCE_DIR}/cmake/program_version.cpp.in
                 ${CMAKE_BINARY_DIR}/generated/${target}.cpp @ONLY)
  add_library(${target} ${type} ${CMAKE_BINARY_DIR}/generated/${target}.cpp)
  target_include_directories(${target} PRIVATE ${CMAKE_BINARY_DIR}/generated)
endfunction()

# Every target may include the generated settings header as "config.hpp".
add_library(halvane_config INTERFACE)
target_include_directories(halvane_config INTERFACE
  ${CMAKE_BINARY_DIR}/generated ${PROJECT_SOURCE_DIR}/src)
