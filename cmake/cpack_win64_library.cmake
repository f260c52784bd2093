# Read by cpack for the 32-bit Windows build: the zip carries both Windows libraries, so
# it is made only once the 64-bit one is built.
if(NOT EXISTS "${CPACK_BGLOOP_WIN64_LIBRARY}")
    message(FATAL_ERROR "${CPACK_BGLOOP_WIN64_LIBRARY} is missing: the zip carries the 64-bit "
        "library too (cmake --preset win64 && cmake --build --preset win64)")
endif()
