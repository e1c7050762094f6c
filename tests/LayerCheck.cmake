# Fails when a folder includes a header of a folder above it: the subsystems never include the
# shell, the take's record includes no subsystem, and the platform includes no system folder.
# The export reads movies through the platform only, beside the subsystems.
set(rules
  "movie|shell/"
  "playback|shell/"
  "capture|shell/"
  "onion|shell/"
  "preferences|shell/|export/"
  "export|shell/|movie/|capture/|playback/|onion/|preferences/"
  "take|shell/|movie/|capture/|playback/|onion/|preferences/|export/"
  "platform|shell/|movie/|capture/|playback/|onion/|preferences/|take/|export/")
set(failures "")
foreach(rule IN LISTS rules)
  string(REPLACE "|" ";" parts "${rule}")
  list(GET parts 0 folder)
  list(SUBLIST parts 1 -1 banned)
  file(GLOB_RECURSE sources "${SRC}/${folder}/*.h" "${SRC}/${folder}/*.cpp")
  foreach(source IN LISTS sources)
    file(STRINGS "${source}" includes REGEX "^#include \"")
    foreach(line IN LISTS includes)
      foreach(prefix IN LISTS banned)
        if(line MATCHES "^#include \"${prefix}")
          string(APPEND failures "${source}: ${line}\n")
        endif()
      endforeach()
    endforeach()
  endforeach()
endforeach()
# FFmpeg's headers stay in the encoder's room.
file(GLOB_RECURSE sources "${SRC}/*.h" "${SRC}/*.cpp")
foreach(source IN LISTS sources)
  if(NOT source MATCHES "/platform/encoder/")
    file(STRINGS "${source}" includes REGEX "^#include <lib(av|sw)")
    foreach(line IN LISTS includes)
      string(APPEND failures "${source}: ${line}\n")
    endforeach()
  endif()
endforeach()
if(failures)
  message(FATAL_ERROR "Includes against the layering:\n${failures}")
endif()
