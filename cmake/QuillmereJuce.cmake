# Compiles JUCE's module code exactly once into quillmere_juce. Everything else links one of the two
# interface targets below and never a juce::juce_* module target, so no module source compiles twice.
#
#   quillmere_juce_headless  sees only the window-free modules: an include of juce_gui_basics fails there.
#   quillmere_juce_gui       sees every module, for the application and its windows.

find_package(JUCE 7.0.5 CONFIG REQUIRED)
find_package(PkgConfig REQUIRED)
find_package(OpenSSL REQUIRED COMPONENTS Crypto)
pkg_check_modules(QUILLMERE_CODECS REQUIRED IMPORTED_TARGET flac vorbis vorbisenc vorbisfile ogg)

set(QUILLMERE_JUCE_MODULES
    juce_core juce_events juce_data_structures juce_graphics juce_gui_basics juce_gui_extra
    juce_audio_basics juce_audio_devices juce_audio_formats juce_audio_processors juce_audio_utils
    juce_cryptography)

set(QUILLMERE_HEADLESS_MODULES
    juce_core juce_events juce_data_structures juce_graphics
    juce_audio_basics juce_audio_devices juce_audio_formats juce_cryptography)

add_library(quillmere_juce STATIC)
foreach(module IN LISTS QUILLMERE_JUCE_MODULES)
    target_link_libraries(quillmere_juce PRIVATE juce::${module})
endforeach()
target_compile_definitions(quillmere_juce PUBLIC
    JUCE_WEB_BROWSER=0
    JUCE_USE_CURL=0
    JUCE_DISPLAY_SPLASH_SCREEN=0
    JUCE_REPORT_APP_USAGE=0
    JUCE_STANDALONE_APPLICATION=1
    JUCE_APPLICATION_NAME_STRING="Quillmere"
    JUCE_APPLICATION_VERSION_STRING="${PROJECT_VERSION}"
    JUCE_MODAL_LOOPS_PERMITTED=1)
target_link_libraries(quillmere_juce
    PRIVATE juce::juce_recommended_config_flags
    PUBLIC PkgConfig::QUILLMERE_CODECS juce::pkgconfig_JUCE_IMG_LINUX_DEPS)
set_target_properties(quillmere_juce PROPERTIES POSITION_INDEPENDENT_CODE ON)
# JUCE's own sources warn a lot under GCC 12 -O3; they are not ours to fix.
target_compile_options(quillmere_juce PRIVATE -w)

# A folder that holds only the window-free modules, for the headless include path.
set(QUILLMERE_HEADLESS_INCLUDE ${CMAKE_CURRENT_BINARY_DIR}/juce-headless-modules)
file(MAKE_DIRECTORY ${QUILLMERE_HEADLESS_INCLUDE})
foreach(module IN LISTS QUILLMERE_HEADLESS_MODULES)
    if(NOT EXISTS ${QUILLMERE_HEADLESS_INCLUDE}/${module})
        file(CREATE_LINK ${JUCE_MODULES_DIR}/${module} ${QUILLMERE_HEADLESS_INCLUDE}/${module} SYMBOLIC)
    endif()
endforeach()

add_library(quillmere_juce_headless INTERFACE)
target_link_libraries(quillmere_juce_headless INTERFACE quillmere_juce)
target_compile_definitions(quillmere_juce_headless INTERFACE
    $<TARGET_PROPERTY:quillmere_juce,COMPILE_DEFINITIONS>)
target_include_directories(quillmere_juce_headless SYSTEM INTERFACE ${QUILLMERE_HEADLESS_INCLUDE})

add_library(quillmere_juce_gui INTERFACE)
target_link_libraries(quillmere_juce_gui INTERFACE quillmere_juce_headless)
target_include_directories(quillmere_juce_gui SYSTEM INTERFACE ${JUCE_MODULES_DIR})
