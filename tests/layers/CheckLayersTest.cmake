# The layer check against small trees written here: a tree that keeps the rules passes, and each kind of
# breach fails with its own line. The tree's names are those of the real rules (cmake/QuillmereLayers.cmake).
#
#   cmake -DCHECK=<repo>/cmake/CheckLayers.cmake -DWORK=<scratch folder> -P CheckLayersTest.cmake

if(NOT CHECK OR NOT WORK)
    message(FATAL_ERROR "CHECK and WORK must be set")
endif()

include(${CMAKE_CURRENT_LIST_DIR}/../../cmake/QuillmereLayers.cmake)
set(failures "")

# Writes the files given as "path|text" pairs (or removes one given as "-path") into a fresh tree that has every
# window file of the list (empty, unless given), runs the check on it and compares the result with expected: ""
# for a pass, else text the check's message must contain.
function(expect_check what expected)
    set(tree ${WORK}/${what})
    file(REMOVE_RECURSE ${tree})
    foreach(folder IN LISTS QUILLMERE_WINDOW_FOLDERS)
        foreach(name IN LISTS QUILLMERE_WINDOW_FILES_${folder})
            file(WRITE ${tree}/${folder}/${name}.h "#pragma once\n")
        endforeach()
    endforeach()
    foreach(entry IN LISTS ARGN)
        if(entry MATCHES "^-(.+)$") # "-path": the tree lacks that file
            file(REMOVE ${tree}/${CMAKE_MATCH_1})
            continue()
        endif()
        string(FIND "${entry}" "|" bar)
        string(SUBSTRING "${entry}" 0 ${bar} path)
        math(EXPR from "${bar} + 1")
        string(SUBSTRING "${entry}" ${from} -1 text)
        file(WRITE ${tree}/${path} "${text}\n")
    endforeach()
    execute_process(COMMAND ${CMAKE_COMMAND} -DSOURCE_DIR=${tree} -P ${CHECK}
        RESULT_VARIABLE result OUTPUT_VARIABLE output ERROR_VARIABLE output)
    string(REGEX REPLACE "[ \t\r\n]+" " " output "${output}")
    if(expected STREQUAL "")
        if(NOT result EQUAL 0)
            set(failures "${failures}\n  ${what}: refused: ${output}" PARENT_SCOPE)
        endif()
    elseif(result EQUAL 0)
        set(failures "${failures}\n  ${what}: passed" PARENT_SCOPE)
    else()
        string(FIND "${output}" "${expected}" at)
        if(at EQUAL -1)
            set(failures "${failures}\n  ${what}: no \"${expected}\" in: ${output}" PARENT_SCOPE)
        endif()
    endif()
endfunction()

# Along allowed arrows, within a layer, beside the file, and a window file including a window module.
set(kept
    "engine/phrase/Bytes.h|#include <vector>"
    "engine/model/LoopModel.h|#include \"engine/phrase/Bytes.h\""
    "engine/model/LoopModel.cpp|#include \"engine/model/LoopModel.h\""
    "yamaha-helper/Spool.h|#include \"Bytes.h\""
    "yamaha-helper/Bytes.h|#include <cstdint>"
    "ui/Design.h|#include <juce_gui_basics/juce_gui_basics.h>"
    "ui/Fonts.h|#include <juce_graphics/juce_graphics.h>"
    "workspace/BatchLine.cpp|#include \"ui/Fonts.h\"\n#include \"engine/model/LoopModel.h\"")
expect_check(kept "" ${kept})

expect_check(wrong-way
    "src/instrument/SampleMapping.h includes \"dialogs/MappingReview.h\": no arrow instrument -> dialogs"
    "instrument/SampleMapping.h|#include \"dialogs/MappingReview.h\""
    "dialogs/MappingReview.h|#include <vector>")

expect_check(window-module "src/workspace/BatchLine.cpp is window-free but includes <juce_gui_basics...>"
    "workspace/BatchLine.cpp|#include <juce_gui_basics/juce_gui_basics.h>")

expect_check(window-file "src/workspace/BatchLine.cpp is window-free but includes the window file \"ui/Design.h\""
    "ui/Design.h|#include <juce_gui_basics/juce_gui_basics.h>"
    "workspace/BatchLine.cpp|#include \"ui/Design.h\"")

expect_check(unknown-folder "src/scratch/Notes.h lies in no layer"
    "scratch/Notes.h|#include <vector>")

expect_check(stale-list "the window file ui/Design has neither a .h nor a .cpp"
    "-ui/Design.h")

if(failures)
    message(FATAL_ERROR "The layer check did not judge these trees as expected:${failures}")
endif()
