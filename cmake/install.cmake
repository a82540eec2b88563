# Installing into a folder of the user's choice (a per-user prefix such as ~/.local/opt/folio): the
# program at the top of the prefix, because its workspace folder is made next to it; the desktop
# entry, the icon theme pictures and the AppStream metadata under share/; and add-to-menu, which
# registers that entry and icon with the user's desktop. CPack packs the same tree as a .tar.gz.

set(FOLIO_APP_ID "io.github.folio_editor.Folio")
set(FOLIO_ICON_THEME ${PROJECT_BINARY_DIR}/icons/hicolor)

add_custom_command(
    OUTPUT ${FOLIO_ICON_THEME}/scalable/apps/${FOLIO_APP_ID}.svg
    COMMAND folio_make_icons ${FOLIO_ICON_THEME} ${FOLIO_APP_ID}
    DEPENDS folio_make_icons
    COMMENT "Drawing the program icon"
    VERBATIM)
add_custom_target(folio_icons ALL DEPENDS ${FOLIO_ICON_THEME}/scalable/apps/${FOLIO_APP_ID}.svg)

set(FOLIO_EXEC "@FOLIO_EXEC@") # filled in at install time, when the prefix is known
configure_file(data/folio.desktop.in ${PROJECT_BINARY_DIR}/data/${FOLIO_APP_ID}.desktop.in @ONLY)
configure_file(data/folio.metainfo.xml.in ${PROJECT_BINARY_DIR}/data/${FOLIO_APP_ID}.metainfo.xml @ONLY)

install(TARGETS folio RUNTIME DESTINATION .)
install(PROGRAMS data/add-to-menu DESTINATION .)
install(FILES README.md LICENSE DESTINATION .)
install(DIRECTORY ${FOLIO_ICON_THEME} DESTINATION share/icons)
install(FILES ${PROJECT_BINARY_DIR}/data/${FOLIO_APP_ID}.metainfo.xml DESTINATION share/metainfo)
# The desktop entry is written at install time, when the prefix is known (desktopentry.cmake).
install(CODE "set(FOLIO_DESKTOP_IN \"${PROJECT_BINARY_DIR}/data/${FOLIO_APP_ID}.desktop.in\")
              set(FOLIO_DESKTOP_OUT \"${PROJECT_BINARY_DIR}/data/${FOLIO_APP_ID}.desktop\")")
install(SCRIPT cmake/desktopentry.cmake)

set(CPACK_PACKAGE_NAME folio)
set(CPACK_PACKAGE_VENDOR "Folio contributors")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "WYSIWYG HTML page editor with a Japanese user interface")
set(CPACK_GENERATOR TGZ)
set(CPACK_SOURCE_GENERATOR "")
set(CPACK_INCLUDE_TOPLEVEL_DIRECTORY ON)
set(CPACK_STRIP_FILES ON)
set(CPACK_PACKAGE_FILE_NAME "folio-${PROJECT_VERSION}-linux-${CMAKE_SYSTEM_PROCESSOR}")
include(CPack)
