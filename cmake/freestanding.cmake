# Settings for the freestanding core (runtime, decoder, convert): no exceptions,
# no RTTI, no static constructors, and on Windows no C runtime at all.
function(bgloop_core_target target)
    target_compile_options(${target} PRIVATE
        -fno-exceptions -fno-rtti -fno-threadsafe-statics -fno-asynchronous-unwind-tables
        -fno-stack-protector)
    if(WIN32)
        # One section per function, so that the linker drops what no
        # executable uses.
        target_compile_options(${target} PRIVATE -ffunction-sections)
    endif()
    target_include_directories(${target} PUBLIC ${PROJECT_SOURCE_DIR})
endfunction()

if(WIN32)
    find_package(Python3 REQUIRED COMPONENTS Interpreter)
    option(BGLOOP_PACK "Make each Windows executable the packed form of its plain link" OFF)
    if(BGLOOP_PACK AND NOT CMAKE_SYSTEM_PROCESSOR STREQUAL "i686")
        message(FATAL_ERROR "BGLOOP_PACK: the packer makes 32-bit executables only")
    endif()
endif()

# A Windows executable linked without any C runtime: entry point `entry`, libgcc
# for the compiler's helpers, and only the named system DLLs. The caller makes the
# executable target `<name>_image`; the target `<name>` makes `<name>.exe`. That is
# the plain link: relocatable, loaded at a random base, no executable data, given
# the whole 4 GB on a 64-bit system (i686), or based above 4 GB with high-entropy
# ASLR (x86-64), and without a time stamp (every build of the same source gives
# the same bytes). With BGLOOP_PACK the link is left as
# `<name>_image.exe`, and `<name>.exe` is its packed form (platform/win32/pack/pack-exe),
# which drops the relocations, loads at the fixed base and unpacks itself at start.
function(bgloop_win32_executable name entry subsystem)
    set(image ${name}_image)
    target_link_options(${image} PRIVATE
        -nostdlib -static -s -Wl,--subsystem,${subsystem} -Wl,--gc-sections
        -Wl,--enable-reloc-section -Wl,--dynamicbase -Wl,--nxcompat -Wl,--no-insert-timestamp)
    if(CMAKE_SYSTEM_PROCESSOR STREQUAL "i686")
        target_link_options(${image} PRIVATE -Wl,--entry=_${entry} -Wl,--enable-stdcall-fixup
            -Wl,--image-base=0x10000000 -Wl,--large-address-aware)
    else()
        # The linker's default base for 64-bit executables lies above 4 GB.
        target_link_options(${image} PRIVATE -Wl,--entry=${entry} -Wl,--high-entropy-va)
    endif()
    target_compile_options(${image} PRIVATE
        -fno-exceptions -fno-rtti -fno-threadsafe-statics -fno-asynchronous-unwind-tables
        -fno-stack-protector -ffunction-sections -fdata-sections)
    target_link_libraries(${image} PRIVATE ${ARGN} gcc kernel32)
    if(NOT BGLOOP_PACK)
        # What a packed build left in this folder would pass for this build's files.
        file(REMOVE ${CMAKE_CURRENT_BINARY_DIR}/${image}.exe ${CMAKE_CURRENT_BINARY_DIR}/${name}.packed)
        set_target_properties(${image} PROPERTIES OUTPUT_NAME ${name})
        add_custom_target(${name} ALL DEPENDS ${image})
        return()
    endif()
    # A stamp stands for the packed file: a dependency named `<name>.exe` would be
    # taken for the target `<name>`.
    set(packed ${CMAKE_CURRENT_BINARY_DIR}/${name}.exe)
    set(stamp ${CMAKE_CURRENT_BINARY_DIR}/${name}.packed)
    add_custom_command(OUTPUT ${stamp}
        COMMAND Python3::Interpreter ${PROJECT_SOURCE_DIR}/platform/win32/pack/pack-exe
            $<TARGET_OBJECTS:unpack_stub> $<TARGET_FILE:${image}> ${packed}
        COMMAND ${CMAKE_COMMAND} -E touch ${stamp}
        BYPRODUCTS ${packed}
        DEPENDS ${image} unpack_stub $<TARGET_OBJECTS:unpack_stub>
            ${PROJECT_SOURCE_DIR}/platform/win32/pack/pack-exe ${PROJECT_SOURCE_DIR}/scripts/pe.py
        COMMENT "Packing ${name}.exe"
        VERBATIM)
    add_custom_target(${name} ALL DEPENDS ${stamp})
endfunction()
