# Fails when a name the C++ side calls is missing from the page's scripts:
#   cmake -DSCRIPT=engine.js -DTRACKER=changes.js -DCALLERS=a.cpp,b.h -DSTAMP=file -P check_names.cmake
string(REPLACE "," ";" CALLERS "${CALLERS}")
# The editor's tables are top-level "var NAME = {" objects with their entries at four blanks
# ("name: ..."); the kinds of "methods" hold theirs at eight. Its own functions are the entries of
# "window.__folio = {" (four blanks), the change tracker's those of "window.__folioChanges = {"
# (eight). C++ reaches them as
#   Kind::member ... call("name") / callObject("name")  -> methods.<kind>.name
#   runCommand("name")                                   -> toolbar.name
#   Table::Editor, "name"                                -> editor.name
#   Table::Resize, "name"                                -> resize.name
#   Table::Changes, "name"                               -> changes.name
#   __folio.object.name(                                 -> object.name
file(READ "${SCRIPT}" js)
string(REGEX MATCHALL "\nvar [A-Za-z]+ = {|\n    [A-Za-z]+: |\n        [A-Za-z]+: |\n};" tokens "${js}")
set(defined "")
set(table "")
set(kind "")
foreach(t IN LISTS tokens)
  if(t MATCHES "^\nvar ([A-Za-z]+) = {")
    set(table "${CMAKE_MATCH_1}")
  elseif(t STREQUAL "\n};")
    set(table "")
  elseif(table STREQUAL "")
    # an entry outside every table
  elseif(t MATCHES "^\n        ([A-Za-z]+): ")
    if(table STREQUAL "methods" AND NOT kind STREQUAL "")
      list(APPEND defined "methods.${kind}.${CMAKE_MATCH_1}")
    endif()
  elseif(t MATCHES "^\n    ([A-Za-z]+): ")
    set(kind "${CMAKE_MATCH_1}")
    list(APPEND defined "${table}.${CMAKE_MATCH_1}")
  endif()
endforeach()

# The names of a script table `object = { name: ... }` whose entries are indented by `indent`,
# added to `defined` as `prefix.name`.
function(add_table_names text object indent prefix)
  string(REGEX MATCH "\n${indent}window[.]${object} = {.*\n${indent}};" own "${text}")
  string(REGEX MATCHALL "\n${indent}    [A-Za-z]+: " entries "${own}")
  foreach(e IN LISTS entries)
    string(REGEX REPLACE "^\n${indent}    ([A-Za-z]+): $" "${prefix}.\\1" name "${e}")
    list(APPEND defined "${name}")
  endforeach()
  set(defined "${defined}" PARENT_SCOPE)
endfunction()
add_table_names("${js}" __folio "" editor) # the editor's own functions
file(READ "${TRACKER}" tracker)
add_table_names("${tracker}" __folioChanges "    " changes) # the change tracker's

set(kinds Style style HtmlElement element ElementCollection collection TxtRange txtrange ControlRange controlrange
    SelectionObject selection Window window HtmlDocument document)
set(missing "")
foreach(file IN LISTS CALLERS)
  file(READ "${file}" cpp)
  string(REGEX MATCHALL
         "(Style|HtmlElement|ElementCollection|TxtRange|ControlRange|SelectionObject|Window|HtmlDocument)::[A-Za-z]+|callObject\\(\"[A-Za-z]+\"|call\\(\"[A-Za-z]+\"|runCommand(ForObject)?\\(\"[A-Za-z]+\"|Table::(Editor|Resize|Changes),[ \t\r\n]*\"[A-Za-z]+\"|__folio\\.[A-Za-z]+\\.[A-Za-z]+\\("
         uses "${cpp}")
  set(current "")
  foreach(u IN LISTS uses)
    set(need "")
    if(u MATCHES "^Table::(Editor|Resize|Changes),[ \t\r\n]*\"([A-Za-z]+)\"")
      string(TOLOWER "${CMAKE_MATCH_1}" table)
      set(need "${table}.${CMAKE_MATCH_2}")
    elseif(u MATCHES "^([A-Za-z]+)::")
      list(FIND kinds "${CMAKE_MATCH_1}" at)
      math(EXPR at "${at} + 1")
      list(GET kinds ${at} current)
    elseif(u MATCHES "^call(Object)?\\(\"([A-Za-z]+)\"")
      if(NOT current STREQUAL "")
        set(need "methods.${current}.${CMAKE_MATCH_2}")
      endif()
    elseif(u MATCHES "^runCommand(ForObject)?\\(\"([A-Za-z]+)\"")
      set(need "toolbar.${CMAKE_MATCH_2}")
    elseif(u MATCHES "^__folio\\.([A-Za-z]+)\\.([A-Za-z]+)\\(")
      set(need "${CMAKE_MATCH_1}.${CMAKE_MATCH_2}")
    endif()
    if(NOT need STREQUAL "")
      list(FIND defined "${need}" found)
      if(found LESS 0)
        get_filename_component(name "${file}" NAME)
        list(APPEND missing "${name}: ${need}")
      endif()
    endif()
  endforeach()
endforeach()
if(missing)
  list(JOIN missing "\n  " text)
  message(FATAL_ERROR "The page's scripts lack names their callers use:\n  ${text}")
endif()
file(WRITE "${STAMP}" "ok\n")
