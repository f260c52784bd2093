# What `cmake --install` and CPack take from a build, by install component:
#   library         bgloop.h, libbgloop.a (on Windows lib/x86, lib/x64), the CMake package,
#                   bgloop.pc (lib/CMakeLists.txt)
#   tools           the commands mp3wav and bgloop-make
#   doc             README.md and the licence as share/doc/bgloop/copyright
#   player          bgloop, the player of BGLOOP_STREAM (on Windows its plain link)
#   example         examples/play_file.c
#   archive_notice  README.md and LICENSE at the top of an archive
# A plain install, and so the Debian package (`cpack -G DEB`, under /usr), takes the
# first three; the archive (`cpack`: a ZIP on Windows, a .tar.gz on Linux) all but doc,
# in one folder bgloop-<version>-<system>.
include(GNUInstallDirs)

# Installs the program `target` in bin; the arguments after it go to install(). A
# Windows program of bgloop_win32_executable installs its plain link under the
# program's name, packed build or not.
function(bgloop_install_program target)
    if(TARGET ${target}_image)
        install(PROGRAMS $<TARGET_FILE:${target}_image> DESTINATION ${CMAKE_INSTALL_BINDIR}
            RENAME ${target}${CMAKE_EXECUTABLE_SUFFIX} ${ARGN})
    else()
        install(TARGETS ${target} RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR} ${ARGN})
    endif()
endfunction()

bgloop_install_program(mp3wav COMPONENT tools)
bgloop_install_program(bgloop-make COMPONENT tools)
install(FILES README.md DESTINATION ${CMAKE_INSTALL_DOCDIR} COMPONENT doc)
install(FILES LICENSE DESTINATION ${CMAKE_INSTALL_DOCDIR} RENAME copyright COMPONENT doc)

bgloop_install_program(bgloop COMPONENT player EXCLUDE_FROM_ALL)
install(FILES examples/play_file.c DESTINATION examples COMPONENT example EXCLUDE_FROM_ALL)
install(FILES README.md LICENSE DESTINATION . COMPONENT archive_notice EXCLUDE_FROM_ALL)

set(CPACK_PACKAGE_VENDOR "the bgloop developers")
set(CPACK_PACKAGE_CONTACT "the bgloop developers <bgloop@example.org>")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY
    "loops an MP3 or WAVE tune without a gap on the default audio device")
set(CPACK_PACKAGE_DESCRIPTION
    "A C library (bgloop.h, the static libbgloop.a, found through CMake or pkg-config) that
plays an MP3 or WAVE tune in a program's background, looped without a gap, with its
own MP3 decoder. mp3wav converts a stream as the library would and reports on its
loop point; bgloop-make makes a player program that carries one tune.")
set(CPACK_STRIP_FILES ON)
# The packages go into the build folder, wherever cpack runs (-B chooses another).
set(CPACK_PACKAGE_DIRECTORY ${CMAKE_BINARY_DIR})

if(WIN32)
    set(CPACK_GENERATOR ZIP)
    if(BGLOOP_WIN64_LIBRARY)
        set(CPACK_BGLOOP_WIN64_LIBRARY ${BGLOOP_WIN64_LIBRARY})
        set(CPACK_PROJECT_CONFIG_FILE ${PROJECT_SOURCE_DIR}/cmake/cpack_win64_library.cmake)
    endif()
else()
    set(CPACK_GENERATOR TGZ)
endif()
set(CPACK_ARCHIVE_COMPONENT_INSTALL ON)
set(CPACK_COMPONENTS_GROUPING ALL_COMPONENTS_IN_ONE)
set(CPACK_COMPONENT_INCLUDE_TOPLEVEL_DIRECTORY ON)
set(CPACK_COMPONENTS_ALL library tools player example archive_notice)

set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_SECTION devel)
# What the commands link (dpkg-shlibdeps finds it), and what a program linking
# libbgloop.a needs: ALSA's development files, threads and libm (lib/CMakeLists.txt).
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
set(CPACK_DEBIAN_PACKAGE_DEPENDS "libasound2-dev, libc6-dev")

include(CPack)
