# Tests, fuzz targets and benchmarks are found by folder, so adding a file needs no edit here.
#
#   tests/<area>/**/*.cpp         one GoogleTest program per area, "<area>_tests".
#   tests/support/*.cpp           helpers shared by the test programs (quillmere_test_support).
#   tests/yamaha-helper/**        links the helper's code only, never JUCE.
#   tests/fuzz/<Name>Fuzz.cpp     a fuzz entry point; CTest replays tests/fuzz/corpus/<Name>/.
#   tests/fuzz/yamaha/<Name>Fuzz.cpp  the same for the helper's readers.
#   tests/tsan/*Test.cpp          header-only concurrency tests, also built under ThreadSanitizer.
#   tests/<window area>/**        app, ui, editor, dialogs, workspace and library also link X11, for tests that
#                                 put windows on a display; app builds the Quillmere program first, the
#                                 others share tests/support/windows/WindowTestMain.cpp as their main.
#   bench/<Name>.cpp              one benchmark program each (Google Benchmark or its own main); with the tests
#                                 built, benchmarks also link quillmere_test_support for its fixture builders.
#   bench/gui/<Name>.cpp          the same for benchmarks of windows: they link quillmere_gui.
#   cmake/CheckLayers.cmake       the test "Layers": the layer rules of cmake/QuillmereLayers.cmake, which the
#                                 build also checks before it compiles the program.
#   tests/layers/*.cmake          the test "LayerCheckRefusesEachBreach": that check run on small trees.
#
# A sanitizer build (QUILLMERE_SANITIZE) makes the test programs of every area from their files that include no
# window header, and the fuzz corpus replays: all the window-free code and every reader of outside files, without
# windows.

# Whether a test source includes a window header: a window module, X11, the tests' window support or a window
# file of src/, itself or through the tests' own headers. (The layer check keeps the other files of src/ free of
# window headers, so they need not be followed.)
function(quillmere_includes_window source out)
    get_property(known GLOBAL PROPERTY quillmere_window_include_${source} SET)
    if(known)
        get_property(result GLOBAL PROPERTY quillmere_window_include_${source})
        set(${out} ${result} PARENT_SCOPE)
        return()
    endif()
    # Settled as FALSE while it is read, so headers that include each other end.
    set_property(GLOBAL PROPERTY quillmere_window_include_${source} FALSE)
    set(result FALSE)
    get_filename_component(folder ${source} DIRECTORY)
    file(STRINGS ${source} includes REGEX "^[ \t]*#[ \t]*include[ \t]*[\"<]")
    foreach(line IN LISTS includes)
        if(line MATCHES "<(juce_gui_basics|juce_gui_extra|juce_audio_utils|juce_audio_processors|X11/)")
            set(result TRUE)
        elseif(line MATCHES "\"([^\"]+)\"")
            set(header ${CMAKE_MATCH_1})
            string(REGEX REPLACE "\\.(h|cpp)$" "" stem ${header})
            if(header MATCHES "^support/windows/" OR stem IN_LIST QUILLMERE_WINDOW_STEMS)
                set(result TRUE)
            elseif(EXISTS ${folder}/${header})
                quillmere_includes_window(${folder}/${header} result)
            elseif(EXISTS ${QUILLMERE_ROOT}/tests/${header})
                quillmere_includes_window(${QUILLMERE_ROOT}/tests/${header} result)
            endif()
        endif()
        if(result)
            break()
        endif()
    endforeach()
    set_property(GLOBAL PROPERTY quillmere_window_include_${source} ${result})
    set(${out} ${result} PARENT_SCOPE)
endfunction()

function(quillmere_add_tests)
    find_package(GTest REQUIRED)
    find_package(Threads REQUIRED)
    include(GoogleTest)

    file(GLOB QUILLMERE_TEST_SUPPORT_SOURCES CONFIGURE_DEPENDS ${QUILLMERE_ROOT}/tests/support/*.cpp)
    add_library(quillmere_test_support STATIC ${QUILLMERE_TEST_SUPPORT_SOURCES})
    target_include_directories(quillmere_test_support PUBLIC ${QUILLMERE_ROOT}/tests)
    target_link_libraries(quillmere_test_support PUBLIC quillmere_core GTest::gtest GTest::gmock)
    target_compile_options(quillmere_test_support PRIVATE ${QUILLMERE_WARNINGS})

    file(GLOB areas LIST_DIRECTORIES true RELATIVE ${QUILLMERE_ROOT}/tests ${QUILLMERE_ROOT}/tests/*)
    foreach(area IN LISTS areas)
        if(NOT IS_DIRECTORY ${QUILLMERE_ROOT}/tests/${area} OR area MATCHES "^(support|fuzz|tsan)$")
            continue()
        endif()
        file(GLOB_RECURSE sources CONFIGURE_DEPENDS ${QUILLMERE_ROOT}/tests/${area}/*.cpp)
        set(window_area FALSE)
        if(QUILLMERE_SANITIZE)
            set(window_free "")
            foreach(source IN LISTS sources)
                quillmere_includes_window(${source} window)
                if(NOT window)
                    list(APPEND window_free ${source})
                endif()
            endforeach()
            set(sources ${window_free})
        elseif(area IN_LIST QUILLMERE_WINDOW_FOLDERS)
            set(window_area TRUE)
        endif()
        if(NOT sources)
            continue()
        endif()
        set(target ${area}_tests)
        string(REPLACE "-" "_" target ${target})
        add_executable(${target} ${sources})
        # Beside the programs, so code that looks for the helper next to its executable finds it.
        set_target_properties(${target} PROPERTIES RUNTIME_OUTPUT_DIRECTORY ${QUILLMERE_BIN_DIR})
        target_compile_options(${target} PRIVATE ${QUILLMERE_WARNINGS})
        target_compile_definitions(${target} PRIVATE
            QUILLMERE_BIN_DIR="${QUILLMERE_BIN_DIR}"
            QUILLMERE_TEST_SOURCE_DIR="${QUILLMERE_ROOT}/tests")
        if(area STREQUAL "yamaha-helper")
            target_link_libraries(${target} PRIVATE quillmere_yamaha_native GTest::gtest GTest::gmock)
            target_include_directories(${target} PRIVATE ${QUILLMERE_ROOT}/tests)
            add_dependencies(${target} QuillmereYamaha)
        else()
            target_link_libraries(${target} PRIVATE quillmere_test_support)
            if(window_area)
                # Window tests install their own X error handler, so they call Xlib themselves.
                find_package(X11 REQUIRED)
                target_link_libraries(${target} PRIVATE quillmere_gui X11::X11)
            endif()
            if(area STREQUAL "app" AND TARGET Quillmere)
                add_dependencies(${target} Quillmere)
            endif()
            add_dependencies(${target} QuillmereYamaha)
        endif()
        if(window_area AND NOT area STREQUAL "app")
            target_sources(${target} PRIVATE ${QUILLMERE_ROOT}/tests/support/windows/WindowTestMain.cpp)
        else()
            target_link_libraries(${target} PRIVATE GTest::gtest_main)
        endif()
        # Window tests share the one display scripts/test gives the run, and keyboard focus belongs to one
        # window of that display at a time: a window test running beside another loses focus at random.
        set(display_lock "")
        if(window_area)
            set(display_lock RESOURCE_LOCK display)
        endif()
        gtest_discover_tests(${target}
            WORKING_DIRECTORY ${CMAKE_CURRENT_BINARY_DIR}
            DISCOVERY_TIMEOUT 60
            PROPERTIES ENVIRONMENT "QUILLMERE_BIN_DIR=${QUILLMERE_BIN_DIR}" ${display_lock})
    endforeach()

    if(QUILLMERE_SANITIZE)
        return()
    endif()

    add_test(NAME Layers
        COMMAND ${CMAKE_COMMAND} -DSOURCE_DIR=${QUILLMERE_SRC} -P ${QUILLMERE_ROOT}/cmake/CheckLayers.cmake)
    add_test(NAME LayerCheckRefusesEachBreach
        COMMAND ${CMAKE_COMMAND} -DCHECK=${QUILLMERE_ROOT}/cmake/CheckLayers.cmake
            -DWORK=${CMAKE_CURRENT_BINARY_DIR}/layer-check-trees
            -P ${QUILLMERE_ROOT}/tests/layers/CheckLayersTest.cmake)

    file(GLOB tsan_sources CONFIGURE_DEPENDS ${QUILLMERE_ROOT}/tests/tsan/*Test.cpp)
    if(tsan_sources)
        add_executable(tsan_tests ${tsan_sources})
        target_include_directories(tsan_tests PRIVATE ${QUILLMERE_SRC})
        target_link_libraries(tsan_tests PRIVATE GTest::gtest_main Threads::Threads)
        gtest_discover_tests(tsan_tests DISCOVERY_TIMEOUT 60)
    endif()
endfunction()

# The concurrency tests alone, compiled with ThreadSanitizer; they include only header-only code.
function(quillmere_add_tsan_tests)
    find_package(GTest REQUIRED)
    find_package(Threads REQUIRED)
    include(GoogleTest)
    file(GLOB tsan_sources CONFIGURE_DEPENDS ${QUILLMERE_ROOT}/tests/tsan/*Test.cpp)
    if(NOT tsan_sources)
        return()
    endif()
    add_executable(tsan_tests ${tsan_sources})
    target_include_directories(tsan_tests PRIVATE ${QUILLMERE_SRC})
    target_compile_options(tsan_tests PRIVATE -fsanitize=thread -g -O1)
    target_link_options(tsan_tests PRIVATE -fsanitize=thread)
    target_link_libraries(tsan_tests PRIVATE GTest::gtest_main Threads::Threads)
    gtest_discover_tests(tsan_tests DISCOVERY_TIMEOUT 60
        PROPERTIES ENVIRONMENT "TSAN_OPTIONS=halt_on_error=1")
endfunction()

# Each fuzz entry point defines LLVMFuzzerTestOneInput. The normal build links it with a small
# replay main and CTest runs it over its seed corpus; QUILLMERE_FUZZ=ON (clang) builds the fuzzer.
function(quillmere_add_fuzz_targets)
    file(GLOB core_fuzz CONFIGURE_DEPENDS ${QUILLMERE_ROOT}/tests/fuzz/*Fuzz.cpp)
    file(GLOB helper_fuzz CONFIGURE_DEPENDS ${QUILLMERE_ROOT}/tests/fuzz/yamaha/*Fuzz.cpp)
    foreach(source IN LISTS core_fuzz helper_fuzz)
        get_filename_component(name ${source} NAME_WE)
        string(REGEX REPLACE "Fuzz$" "" corpus_name ${name})
        if(source IN_LIST helper_fuzz)
            set(link quillmere_yamaha_native)
            set(corpus ${QUILLMERE_ROOT}/tests/fuzz/yamaha/corpus/${corpus_name})
        else()
            set(link quillmere_core)
            set(corpus ${QUILLMERE_ROOT}/tests/fuzz/corpus/${corpus_name})
        endif()
        add_executable(${name}_replay ${source} ${QUILLMERE_ROOT}/tests/fuzz/ReplayMain.cpp)
        target_link_libraries(${name}_replay PRIVATE ${link})
        add_test(NAME ${name}.corpus COMMAND ${name}_replay ${corpus})
        if(QUILLMERE_FUZZ)
            add_executable(${name} ${source})
            target_link_libraries(${name} PRIVATE ${link})
            target_compile_options(${name} PRIVATE -fsanitize=fuzzer,address,undefined)
            target_link_options(${name} PRIVATE -fsanitize=fuzzer,address,undefined)
        endif()
    endforeach()
endfunction()

function(quillmere_add_benchmarks)
    find_package(benchmark REQUIRED)
    file(GLOB sources CONFIGURE_DEPENDS ${QUILLMERE_ROOT}/bench/*.cpp)
    file(GLOB gui_sources CONFIGURE_DEPENDS ${QUILLMERE_ROOT}/bench/gui/*.cpp)
    foreach(source IN LISTS sources gui_sources)
        get_filename_component(name ${source} NAME_WE)
        add_executable(bench_${name} ${source})
        if(source IN_LIST gui_sources)
            target_link_libraries(bench_${name} PRIVATE quillmere_gui benchmark::benchmark)
        else()
            target_link_libraries(bench_${name} PRIVATE quillmere_core benchmark::benchmark)
        endif()
        # A benchmark may build its input with the tests' fixture builders, when the tests are built.
        if(TARGET quillmere_test_support)
            target_link_libraries(bench_${name} PRIVATE quillmere_test_support)
        endif()
        target_compile_options(bench_${name} PRIVATE ${QUILLMERE_WARNINGS})
        target_compile_definitions(bench_${name} PRIVATE QUILLMERE_BIN_DIR="${QUILLMERE_BIN_DIR}")
        set_target_properties(bench_${name} PROPERTIES RUNTIME_OUTPUT_DIRECTORY ${CMAKE_CURRENT_BINARY_DIR}/bench)
    endforeach()
endfunction()
