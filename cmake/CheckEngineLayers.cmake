# Fails when a file under src/engine includes a header its folder may not depend on. Reading, analysis,
# playback and their shared models depend on nothing above them; only the session folder reaches into
# export/ (for the Session's export job and its design-template argument).
#
#   cmake -DSOURCE_DIR=<repo>/src -P CheckEngineLayers.cmake

if(NOT SOURCE_DIR)
    message(FATAL_ERROR "SOURCE_DIR is not set")
endif()

# Folder under src/engine, then the include prefixes its files may use besides their own folder.
set(allowed_phrase "")
set(allowed_model "engine/phrase/;instrument/")
set(allowed_dsp "engine/model/;engine/phrase/")
set(allowed_io "engine/dsp/;engine/model/;engine/phrase/")
set(allowed_analysis "engine/dsp/;engine/model/;engine/phrase/")
set(allowed_playback "engine/dsp/;engine/model/;engine/phrase/")
set(allowed_session
    "engine/analysis/;engine/dsp/;engine/io/;engine/model/;engine/phrase/;engine/playback/;export/;instrument/")

set(violations "")
file(GLOB folders LIST_DIRECTORIES true RELATIVE ${SOURCE_DIR}/engine ${SOURCE_DIR}/engine/*)
foreach(folder IN LISTS folders)
    if(NOT IS_DIRECTORY ${SOURCE_DIR}/engine/${folder})
        continue()
    endif()
    if(NOT DEFINED allowed_${folder})
        string(APPEND violations "\n  src/engine/${folder}/ has no layer rule in CheckEngineLayers.cmake")
        continue()
    endif()
    set(allowed "engine/${folder}/;${allowed_${folder}}")
    file(GLOB_RECURSE sources ${SOURCE_DIR}/engine/${folder}/*.h ${SOURCE_DIR}/engine/${folder}/*.cpp)
    foreach(source IN LISTS sources)
        file(STRINGS ${source} includes REGEX "^[ \t]*#[ \t]*include[ \t]*\"")
        foreach(line IN LISTS includes)
            string(REGEX REPLACE "^[^\"]*\"([^\"]*)\".*$" "\\1" header "${line}")
            set(permitted FALSE)
            foreach(prefix IN LISTS allowed)
                string(FIND "${header}" "${prefix}" at)
                if(at EQUAL 0)
                    set(permitted TRUE)
                endif()
            endforeach()
            if(NOT permitted)
                file(RELATIVE_PATH name ${SOURCE_DIR}/.. ${source})
                string(APPEND violations "\n  ${name} includes \"${header}\"")
            endif()
        endforeach()
    endforeach()
endforeach()

if(violations)
    message(FATAL_ERROR "Engine files include headers above their layer:${violations}")
endif()
