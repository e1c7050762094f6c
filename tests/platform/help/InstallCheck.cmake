# Installs a built tree into a fresh prefix and checks that the program, its encoder module, its
# desktop entry, its metainfo, icons and its manual land where the program and a desktop look
# for them.
# cmake -DBUILD_DIR=... -DPREFIX=... -DBINDIR=bin -DLIBDIR=lib -DDATADIR=share -DMANUAL_DIR=...
#       -P InstallCheck.cmake
cmake_minimum_required(VERSION 3.25)

file(REMOVE_RECURSE ${PREFIX})
execute_process(COMMAND ${CMAKE_COMMAND} --install ${BUILD_DIR} --prefix ${PREFIX}
                RESULT_VARIABLE result OUTPUT_VARIABLE output ERROR_VARIABLE errors)
if(NOT result EQUAL 0)
  message(FATAL_ERROR "cmake --install failed (${result}):\n${output}\n${errors}")
endif()

set(expected
    ${BINDIR}/kadrino
    ${LIBDIR}/kadrino/kadrino-ffmpeg.so
    ${DATADIR}/applications/kadrino.desktop
    ${DATADIR}/metainfo/org.example.Kadrino.metainfo.xml
    ${DATADIR}/icons/hicolor/scalable/apps/kadrino.svg)
foreach(size 16 32 48 64 128 256)
  list(APPEND expected ${DATADIR}/icons/hicolor/${size}x${size}/apps/kadrino.png)
endforeach()
file(GLOB pages RELATIVE ${MANUAL_DIR} ${MANUAL_DIR}/*.html)
if(NOT "contents.html" IN_LIST pages)
  message(FATAL_ERROR "The manual in ${MANUAL_DIR} has no contents page")
endif()
foreach(page IN LISTS pages)
  list(APPEND expected ${DATADIR}/kadrino/help/${page})
endforeach()

set(missing "")
foreach(path IN LISTS expected)
  if(NOT EXISTS ${PREFIX}/${path} OR IS_DIRECTORY ${PREFIX}/${path})
    list(APPEND missing ${path})
  endif()
endforeach()
if(missing)
  message(FATAL_ERROR "Not installed under ${PREFIX}: ${missing}")
endif()

# The manual pages installed are the ones written.
foreach(page IN LISTS pages)
  file(SHA256 ${MANUAL_DIR}/${page} written)
  file(SHA256 ${PREFIX}/${DATADIR}/kadrino/help/${page} installed)
  if(NOT written STREQUAL installed)
    message(FATAL_ERROR "The installed ${page} differs from the manual's")
  endif()
endforeach()
list(LENGTH expected count)
message(STATUS "All ${count} installed files are in place under ${PREFIX}")
