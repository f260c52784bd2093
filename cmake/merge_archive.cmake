# Makes ARCHIVE one object: its own objects partially linked with the members of
# INPUTS (archives, ;-separated) that they need, every symbol but those named in
# KEEP (a file, one per line) made local, so that the library defines nothing else.
# PREFIX is what the target puts before C names (_ on 32-bit Windows, else empty).
# Run as: cmake -DARCHIVE= -DINPUTS= -DKEEP= -DPREFIX= -DAR= -DLD= -DNM= -DOBJCOPY= -P this file
cmake_minimum_required(VERSION 3.25)
set(work ${ARCHIVE}.merge)
file(REMOVE_RECURSE ${work})
file(MAKE_DIRECTORY ${work})
execute_process(COMMAND ${AR} x ${ARCHIVE} WORKING_DIRECTORY ${work} COMMAND_ERROR_IS_FATAL ANY)
file(GLOB objects ${work}/*)
set(merged ${work}/merged.o)
execute_process(COMMAND ${LD} -r -o ${merged} ${objects} --start-group ${INPUTS} --end-group
    COMMAND_ERROR_IS_FATAL ANY)

# A PE partial link leaves an undefined reference beside each inline function kept
# out of line in several objects; it must still find the definition, so such a
# function is renamed into the library's own names and stays global.
execute_process(COMMAND ${NM} -P ${merged} OUTPUT_VARIABLE table COMMAND_ERROR_IS_FATAL ANY)
string(REPLACE "\n" ";" table "${table}")
set(defined)
set(undefined)
foreach(line IN LISTS table)
    if(line MATCHES "^([^ ]+) ([A-Z]) ")
        if(CMAKE_MATCH_2 STREQUAL "U")
            list(APPEND undefined ${CMAKE_MATCH_1})
        else()
            list(APPEND defined ${CMAKE_MATCH_1})
        endif()
    endif()
endforeach()
file(READ ${KEEP} keep)
set(renames "")
foreach(name IN LISTS undefined)
    if(name IN_LIST defined)
        if(PREFIX STREQUAL "_" AND name MATCHES "^_(.*)")
            set(renamed _bgloop_internal_${CMAKE_MATCH_1})
        else()
            set(renamed bgloop_internal_${name})
        endif()
        string(APPEND renames "${name} ${renamed}\n")
        string(APPEND keep "${renamed}\n")
    endif()
endforeach()
file(WRITE ${work}/renames ${renames})
file(WRITE ${work}/keep ${keep})
execute_process(COMMAND ${OBJCOPY} --redefine-syms=${work}/renames ${merged}
    COMMAND_ERROR_IS_FATAL ANY)
execute_process(COMMAND ${OBJCOPY} --keep-global-symbols=${work}/keep --strip-debug ${merged}
    COMMAND_ERROR_IS_FATAL ANY)
file(REMOVE ${ARCHIVE})
execute_process(COMMAND ${AR} rcs ${ARCHIVE} ${merged} COMMAND_ERROR_IS_FATAL ANY)
file(REMOVE_RECURSE ${work})
