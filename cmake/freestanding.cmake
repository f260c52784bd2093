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
endif()

# A Windows executable linked without any C runtime: entry point `entry`,
# libgcc for the compiler's helpers, and only the named system DLLs. The caller
# makes the executable target `<name>_image` (`<name>_image.exe`, linked at a fixed
# base); the target `<name>` makes `<name>.exe`, its packed form, which unpacks
# itself at start (tools/pack-exe).
function(bgloop_win32_executable name entry subsystem)
    set(image ${name}_image)
    target_link_options(${image} PRIVATE
        -nostdlib -static -s -Wl,--entry=_${entry} -Wl,--subsystem,${subsystem}
        -Wl,--enable-stdcall-fixup -Wl,--gc-sections
        -Wl,--image-base=0x10000000 -Wl,--disable-reloc-section -Wl,--disable-dynamicbase)
    target_compile_options(${image} PRIVATE
        -fno-exceptions -fno-rtti -fno-threadsafe-statics -fno-asynchronous-unwind-tables
        -fno-stack-protector -ffunction-sections -fdata-sections)
    target_link_libraries(${image} PRIVATE ${ARGN} gcc kernel32)
    # A stamp stands for the packed file: a dependency named `<name>.exe` would be
    # taken for the target `<name>`.
    set(packed ${CMAKE_CURRENT_BINARY_DIR}/${name}.exe)
    set(stamp ${CMAKE_CURRENT_BINARY_DIR}/${name}.packed)
    add_custom_command(OUTPUT ${stamp}
        COMMAND Python3::Interpreter ${PROJECT_SOURCE_DIR}/tools/pack-exe
            $<TARGET_OBJECTS:unpack_stub> $<TARGET_FILE:${image}> ${packed}
        COMMAND ${CMAKE_COMMAND} -E touch ${stamp}
        BYPRODUCTS ${packed}
        DEPENDS ${image} unpack_stub $<TARGET_OBJECTS:unpack_stub> ${PROJECT_SOURCE_DIR}/tools/pack-exe
        COMMENT "Packing ${name}.exe"
        VERBATIM)
    add_custom_target(${name} ALL DEPENDS ${stamp})
endfunction()
