# Writes the desktop entry into the install prefix (run by cmake --install and by CPack).
# An install names the program where it lands. A package is unpacked elsewhere, on another machine:
# its entry names the program only, and add-to-menu writes the real path once it is unpacked.
if(DEFINED CPACK_GENERATOR OR CMAKE_INSTALL_PREFIX MATCHES "/_CPack_Packages/")
  set(FOLIO_EXEC folio)
else()
  # Quoted as desktop entries want it: backslash, quote, backquote and dollar escaped; the percent
  # sign doubled.
  set(exec "${CMAKE_INSTALL_PREFIX}/folio")
  foreach(c "\\" "\"" "`" "$")
    string(REPLACE "${c}" "\\${c}" exec "${exec}")
  endforeach()
  string(REPLACE "%" "%%" exec "${exec}")
  set(FOLIO_EXEC "\"${exec}\"")
endif()
configure_file("${FOLIO_DESKTOP_IN}" "${FOLIO_DESKTOP_OUT}" @ONLY)
file(INSTALL "${FOLIO_DESKTOP_OUT}" DESTINATION "${CMAKE_INSTALL_PREFIX}/share/applications")
