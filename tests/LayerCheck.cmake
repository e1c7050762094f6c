# The layers of src/ and what each may include. Fails, naming file and line, when a file
# - includes a folder on a floor above its own,
# - includes a sibling on its own floor that the list of sideways routes does not name,
# - lies in, or includes, a folder that no floor lists,
# - includes an outside library's header outside the library's room,
# - in a widget-free room includes a Qt Widgets header or a room that is not free of widgets
#   too, or is compiled with Qt Widgets on its include path (its library links Qt6::Widgets).
# Run by CTest with SRC (the src folder), QT_WIDGETS (Qt's QtWidgets include folder) and
# COMPILE_DB (the build's compile_commands.json).
cmake_minimum_required(VERSION 3.20)

# Floors from the top down. A file may include its own room and any room on a floor below.
set(floors
  "."                                                         # main.cpp
  "shell"
  "edit"                                                      # the frame strip, over the subsystems
  "movie capture playback onion preferences export"           # the subsystems
  "take"
  "platform/help"
  "platform/vcl platform/avicap/window"
  "platform/avicap/scene platform/avicap/v4l2 platform/avicap/gphoto" # the kinds of capture driver
  "platform/avicap/driver platform/avicap/formats"
  "platform/avicap/file platform/mci"                         # the player is beside the capture facility, not over it
  "platform/avifile platform/encoder platform/winui platform/profile" # profiles read and write through fs
  "platform/fs platform/vcm platform/dib"
  "platform/win")                                             # the ground floor

# The only includes between rooms of one floor: the design's own routes.
set(sideways
  "onion -> capture"        # the frame callback is registered on the capture driver link
  "playback -> capture"     # Transport hides and shows the capture window
  "preferences -> capture") # the profile layout holds the capture options

# Outside libraries, each reached from one room only: the headers whose names begin so.
set(library_rooms
  "libav libsw -> platform/encoder"                # FFmpeg
  "libv4l libudev linux/videodev2 -> platform/avicap/v4l2"
  "gphoto2 -> platform/avicap/gphoto"
  "turbojpeg -> platform/vcm")

# Rooms that see no widget: what they build runs without a screen.
set(widget_free movie take platform/fs platform/profile platform/win)

set(failures "")
macro(fail where text)
  string(APPEND failures "  ${where}: ${text}\n")
endmacro()

# The room of a path below src/ (the longest room it lies in) and that room's floor; both
# empty when no floor lists it.
set(rooms "")
set(room_floors "")
set(floor_number 0)
foreach(floor IN LISTS floors)
  string(REPLACE " " ";" floor_rooms "${floor}")
  foreach(room IN LISTS floor_rooms)
    list(APPEND rooms "${room}")
    list(APPEND room_floors ${floor_number})
  endforeach()
  math(EXPR floor_number "${floor_number} + 1")
endforeach()
function(room_of path out_room out_floor)
  set(best "")
  set(best_floor "")
  if(NOT path MATCHES "/")
    set(best ".") # the program's own files at the top of src/
  endif()
  foreach(room IN LISTS rooms)
    string(FIND "${path}" "${room}/" at)
    string(LENGTH "${room}" length)
    string(LENGTH "${best}" best_length)
    if(at EQUAL 0 AND length GREATER best_length)
      set(best "${room}")
    endif()
  endforeach()
  if(NOT best STREQUAL "")
    list(FIND rooms "${best}" index)
    list(GET room_floors ${index} best_floor)
  endif()
  set(${out_room} "${best}" PARENT_SCOPE)
  set(${out_floor} "${best_floor}" PARENT_SCOPE)
endfunction()

# The line number of the first line of content that is text.
function(line_of content text out)
  string(FIND "\n${content}" "\n${text}" at)
  string(SUBSTRING "${content}" 0 ${at} before)
  string(REGEX MATCHALL "\n" breaks "${before}")
  list(LENGTH breaks count)
  math(EXPR line "${count} + 1")
  set(${out} ${line} PARENT_SCOPE)
endfunction()

# Qt Widgets headers: the module's folder by either name, and every header of its folder that
# Qt Gui or Qt Core does not also have.
if(NOT IS_DIRECTORY "${QT_WIDGETS}/.." OR NOT EXISTS "${QT_WIDGETS}/QWidget")
  message(FATAL_ERROR "No Qt Widgets include folder at '${QT_WIDGETS}'")
endif()
file(GLOB widget_headers RELATIVE "${QT_WIDGETS}" "${QT_WIDGETS}/*")
file(GLOB shared_headers RELATIVE "${QT_WIDGETS}/../QtGui" "${QT_WIDGETS}/../QtGui/*")
file(GLOB core_headers RELATIVE "${QT_WIDGETS}/../QtCore" "${QT_WIDGETS}/../QtCore/*")
list(APPEND shared_headers ${core_headers})
list(REMOVE_ITEM widget_headers ${shared_headers})
function(is_widget_header name out)
  string(REGEX REPLACE "^QtWidgets/" "" bare "${name}")
  if(name STREQUAL "QtWidgets" OR NOT bare STREQUAL name OR bare IN_LIST widget_headers)
    set(${out} TRUE PARENT_SCOPE)
  else()
    set(${out} FALSE PARENT_SCOPE)
  endif()
endfunction()

# An include of an outside library from a room other than its own.
function(library_rule where target room)
  foreach(entry IN LISTS library_rooms)
    string(REGEX MATCH "^(.*) -> (.*)$" _ "${entry}")
    set(home "${CMAKE_MATCH_2}")
    string(REPLACE " " ";" prefixes "${CMAKE_MATCH_1}")
    foreach(prefix IN LISTS prefixes)
      string(FIND "${target}" "${prefix}" at)
      if(at EQUAL 0 AND NOT room STREQUAL home)
        fail("${where}" "includes <${target}>: only ${home} includes ${prefix}")
      endif()
    endforeach()
  endforeach()
  set(failures "${failures}" PARENT_SCOPE)
endfunction()

# An include of a room above, or of a sibling by no sideways route.
function(floor_rule where target room floor target_room target_floor)
  if(target_room STREQUAL room)
  elseif(target_floor LESS floor)
    fail("${where}" "includes \"${target}\": ${room} may not include ${target_room}, a floor above it")
  elseif(target_floor EQUAL floor AND NOT "${room} -> ${target_room}" IN_LIST sideways)
    fail("${where}" "includes \"${target}\": ${room} may not include its sibling ${target_room}; the sideways routes are ${sideways_text}")
  endif()
  set(failures "${failures}" PARENT_SCOPE)
endfunction()

# Every include of every file, checked against the floors, the sideways routes and the
# widget-free rooms. An include of ours is one that names a room, in quotes or brackets.
string(REPLACE ";" ", " sideways_text "${sideways}")
string(REPLACE ";" ", " widget_free_text "${widget_free}")
file(GLOB_RECURSE sources RELATIVE "${SRC}" "${SRC}/*.h" "${SRC}/*.cpp")
foreach(source IN LISTS sources)
  room_of("${source}" room floor)
  if(room STREQUAL "")
    fail("src/${source}" "lies in a folder that no floor lists")
    continue()
  endif()
  file(READ "${SRC}/${source}" content)
  file(STRINGS "${SRC}/${source}" includes REGEX "^[ \t]*#[ \t]*include[ \t]*[<\"]")
  foreach(include IN LISTS includes)
    string(REGEX MATCH "[<\"]([^>\"]+)[>\"]" _ "${include}")
    set(target "${CMAKE_MATCH_1}")
    line_of("${content}" "${include}" line)
    set(where "src/${source}:${line}")
    room_of("${target}" target_room target_floor)
    if(include MATCHES "<" AND target_room MATCHES "^[.]?$") # not ours: a system header
      is_widget_header("${target}" widget)
      if(widget AND room IN_LIST widget_free)
        fail("${where}" "includes <${target}>: ${room} is free of widgets")
      endif()
      library_rule("${where}" "${target}" "${room}")
    elseif(target_room STREQUAL "")
      fail("${where}" "includes \"${target}\", in a folder that no floor lists")
    else()
      if(room IN_LIST widget_free AND NOT target_room IN_LIST widget_free)
        fail("${where}" "includes \"${target}\": ${room} is free of widgets and includes only rooms that are too (${widget_free_text})")
      endif()
      floor_rule("${where}" "${target}" "${room}" ${floor} "${target_room}" ${target_floor})
    endif()
  endforeach()
endforeach()

# The libraries of the widget-free rooms: none of their files compiles with Qt Widgets in view.
if(NOT EXISTS "${COMPILE_DB}")
  message(FATAL_ERROR "No compile database at '${COMPILE_DB}'")
endif()
file(READ "${COMPILE_DB}" database)
string(JSON entries LENGTH "${database}")
math(EXPR last "${entries} - 1")
set(linked "") # the rooms already named
foreach(index RANGE ${last})
  string(JSON file GET "${database}" ${index} file)
  string(JSON command ERROR_VARIABLE no_command GET "${database}" ${index} command)
  if(no_command)
    string(JSON command GET "${database}" ${index} arguments)
  endif()
  file(RELATIVE_PATH source "${SRC}" "${file}")
  if(source MATCHES "^\\.\\./")
    continue()
  endif()
  room_of("${source}" room floor)
  string(FIND "${command}" "${QT_WIDGETS}" widgets_in_view)
  if(room IN_LIST widget_free AND widgets_in_view GREATER -1 AND NOT room IN_LIST linked)
    list(APPEND linked "${room}")
    fail("src/${source}" "compiles with Qt Widgets in view: ${room} is free of widgets but its library links Qt6::Widgets")
  endif()
endforeach()

if(failures)
  message(FATAL_ERROR "Includes against the layers of src/:\n${failures}")
endif()
