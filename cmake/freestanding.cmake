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

# A Windows executable linked without any C runtime: entry point `entry`,
# libgcc for the compiler's helpers, and only the named system DLLs.
function(bgloop_win32_executable target entry subsystem)
    target_link_options(${target} PRIVATE
        -nostdlib -static -s -Wl,--entry=_${entry} -Wl,--subsystem,${subsystem}
        -Wl,--enable-stdcall-fixup -Wl,--gc-sections)
    target_compile_options(${target} PRIVATE
        -fno-exceptions -fno-rtti -fno-threadsafe-statics -fno-asynchronous-unwind-tables
        -fno-stack-protector -ffunction-sections -fdata-sections)
    target_link_libraries(${target} PRIVATE ${ARGN} gcc kernel32)
endfunction()
