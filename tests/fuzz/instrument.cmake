# Fuzz build (clang): every library is compiled with coverage feedback for
# libFuzzer and with AddressSanitizer and UBSan; any UBSan report aborts so that
# the fuzzer records it as a crash. The fuzz targets add the libFuzzer driver.
if(NOT CMAKE_CXX_COMPILER_ID STREQUAL "Clang")
    message(FATAL_ERROR "BGLOOP_FUZZ needs clang (use the fuzz preset)")
endif()
add_compile_options(-fsanitize=fuzzer-no-link,address,undefined -fno-sanitize-recover=undefined
    -fno-omit-frame-pointer)
add_link_options(-fsanitize=address,undefined)
