# Fails when a file under src/ includes a file of another layer along an arrow that cmake/QuillmereLayers.cmake
# gives no reason for, when a window-free file includes a window file or a window module, or when that file
# names a window file that is not there or a folder it has no layer for. Every failure is listed, not only the
# first. The build runs it before it compiles anything of the program, and CTest runs it as the test "Layers".
#
#   cmake -DSOURCE_DIR=<repo>/src [-DSTAMP=<file touched when the layers hold>] -P CheckLayers.cmake

cmake_policy(VERSION 3.22)

if(NOT SOURCE_DIR)
    message(FATAL_ERROR "SOURCE_DIR is not set")
endif()
get_filename_component(SOURCE_DIR ${SOURCE_DIR} ABSOLUTE)
include(${CMAKE_CURRENT_LIST_DIR}/QuillmereLayers.cmake)

set(violations "")

# "from -> to: reason" into a list of "from>to".
set(arrows "")
foreach(entry IN LISTS QUILLMERE_LAYER_ARROWS)
    if(NOT entry MATCHES "^([a-z/-]+) -> ([a-z/-]+): .+$")
        string(APPEND violations "\n  the arrow \"${entry}\" is not written as \"from -> to: reason\"")
        continue()
    endif()
    foreach(end IN ITEMS "${CMAKE_MATCH_1}" "${CMAKE_MATCH_2}")
        if(NOT end IN_LIST QUILLMERE_LAYERS)
            string(APPEND violations "\n  the arrow \"${entry}\" names ${end}, which is no layer")
        endif()
    endforeach()
    list(APPEND arrows "${CMAKE_MATCH_1}>${CMAKE_MATCH_2}")
endforeach()

# Window files as paths under src/ without their extension.
set(window_stems "")
foreach(folder IN LISTS QUILLMERE_WINDOW_FOLDERS)
    foreach(name IN LISTS QUILLMERE_WINDOW_FILES_${folder})
        if(NOT EXISTS ${SOURCE_DIR}/${folder}/${name}.h AND NOT EXISTS ${SOURCE_DIR}/${folder}/${name}.cpp)
            string(APPEND violations "\n  the window file ${folder}/${name} has neither a .h nor a .cpp")
        endif()
        list(APPEND window_stems ${folder}/${name})
    endforeach()
endforeach()

# The layer of a path under src/: its first folder, or its first two under engine/ and library/. Empty for a
# file directly under src/ or engine/.
function(layer_of path out)
    string(REGEX MATCH "^(engine|library)/[^/]+/" sub "${path}")
    if(sub)
        string(REGEX REPLACE "/$" "" layer "${sub}")
    else()
        string(REGEX MATCH "^[^/]+/" top "${path}")
        string(REGEX REPLACE "/$" "" layer "${top}")
    endif()
    set(${out} "${layer}" PARENT_SCOPE)
endfunction()

set(window_modules "juce_gui_basics|juce_gui_extra|juce_audio_utils|juce_audio_processors|X11/")

file(GLOB_RECURSE sources RELATIVE ${SOURCE_DIR} ${SOURCE_DIR}/*.h ${SOURCE_DIR}/*.cpp)
list(SORT sources)
foreach(source IN LISTS sources)
    layer_of("${source}" layer)
    if(NOT layer OR NOT layer IN_LIST QUILLMERE_LAYERS)
        string(APPEND violations "\n  src/${source} lies in no layer of cmake/QuillmereLayers.cmake")
        continue()
    endif()
    string(REGEX REPLACE "\\.(h|cpp)$" "" stem "${source}")
    set(window_free TRUE)
    if(stem IN_LIST window_stems)
        set(window_free FALSE)
    endif()
    get_filename_component(folder "${source}" DIRECTORY)

    file(STRINGS ${SOURCE_DIR}/${source} includes REGEX "^[ \t]*#[ \t]*include[ \t]*[\"<]")
    foreach(line IN LISTS includes)
        if(line MATCHES "<(${window_modules})[^>]*>")
            if(window_free)
                string(APPEND violations "\n  src/${source} is window-free but includes <${CMAKE_MATCH_1}...>")
            endif()
            continue()
        endif()
        if(NOT line MATCHES "\"([^\"]+)\"")
            continue()
        endif()
        set(header "${CMAKE_MATCH_1}")
        # A quoted name is found beside the including file first, then under src/.
        if(EXISTS ${SOURCE_DIR}/${folder}/${header})
            file(RELATIVE_PATH target ${SOURCE_DIR} ${SOURCE_DIR}/${folder}/${header})
        elseif(EXISTS ${SOURCE_DIR}/${header})
            set(target "${header}")
        else()
            continue() # generated, or a header of the build
        endif()
        string(REGEX REPLACE "\\.(h|cpp)$" "" target_stem "${target}")
        if(window_free AND target_stem IN_LIST window_stems)
            string(APPEND violations "\n  src/${source} is window-free but includes the window file \"${header}\"")
        endif()
        layer_of("${target}" target_layer)
        if(target_layer STREQUAL layer OR "${layer}>${target_layer}" IN_LIST arrows)
            continue()
        endif()
        string(APPEND violations "\n  src/${source} includes \"${header}\": no arrow ${layer} -> ${target_layer}")
    endforeach()
endforeach()

if(violations)
    message(FATAL_ERROR "The layers of src/ do not hold (cmake/QuillmereLayers.cmake gives the rules):${violations}")
endif()
if(STAMP)
    file(TOUCH ${STAMP})
endif()
