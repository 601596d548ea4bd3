# What an installed desktop program carries besides the programs and the format file: the
# desktop entry, icons in the hicolor theme, AppStream metainfo, the man page of vexlo-cli,
# and the Debian package built from all of it with `cpack -G DEB`.
if(VEXLO_EDITION STREQUAL "general")
  set(VEXLO_APP_ID example.vexlo.VideoConverter)
  set(VEXLO_TITLE "Vexlo Video Converter")
else()
  set(VEXLO_APP_ID example.vexlo.MobileVideoConverter)
  set(VEXLO_TITLE "Vexlo Mobile Video Converter")
endif()
# The version as the programs print it.
set(VEXLO_VERSION_TEXT
  "${PROJECT_VERSION_MAJOR}.${PROJECT_VERSION_MINOR}${PROJECT_VERSION_PATCH}${PROJECT_VERSION_TWEAK}")

set(desktop_src ${CMAKE_SOURCE_DIR}/data/desktop)
set(desktop_out ${CMAKE_BINARY_DIR}/desktop)
configure_file(${desktop_src}/vexlo.desktop.in ${desktop_out}/${VEXLO_APP_ID}.desktop @ONLY)
configure_file(${desktop_src}/vexlo.metainfo.xml.in ${desktop_out}/${VEXLO_APP_ID}.metainfo.xml @ONLY)
# The window tests compare the entry's MimeType list with what Add accepts.
set(VEXLO_DESKTOP_ENTRY ${desktop_out}/${VEXLO_APP_ID}.desktop)

if(TARGET vexlo)
  install(FILES ${desktop_out}/${VEXLO_APP_ID}.desktop DESTINATION ${CMAKE_INSTALL_DATADIR}/applications)
  install(FILES ${desktop_out}/${VEXLO_APP_ID}.metainfo.xml DESTINATION ${CMAKE_INSTALL_DATADIR}/metainfo)
  install(FILES ${desktop_src}/vexlo.svg DESTINATION ${CMAKE_INSTALL_DATADIR}/icons/hicolor/scalable/apps
    RENAME ${VEXLO_APP_ID}.svg)
  # The PNG sizes are rendered from the one drawing.
  find_program(VEXLO_RSVG_CONVERT rsvg-convert)
  if(VEXLO_RSVG_CONVERT)
    set(icon_files)
    foreach(size 16 22 24 32 48 64 128 256)
      set(png ${desktop_out}/icons/${size}x${size}/${VEXLO_APP_ID}.png)
      add_custom_command(OUTPUT ${png}
        COMMAND ${CMAKE_COMMAND} -E make_directory ${desktop_out}/icons/${size}x${size}
        COMMAND ${VEXLO_RSVG_CONVERT} -w ${size} -h ${size} -o ${png} ${desktop_src}/vexlo.svg
        DEPENDS ${desktop_src}/vexlo.svg VERBATIM)
      list(APPEND icon_files ${png})
      install(FILES ${png} DESTINATION ${CMAKE_INSTALL_DATADIR}/icons/hicolor/${size}x${size}/apps)
    endforeach()
    add_custom_target(vexlo_icons ALL DEPENDS ${icon_files})
  else()
    message(WARNING "rsvg-convert not found (scripts/setup.sh installs librsvg2-bin): no PNG icons are installed")
  endif()
endif()

# The man page is made from `vexlo-cli --help`, so that the two never disagree.
find_program(VEXLO_HELP2MAN help2man)
if(VEXLO_HELP2MAN)
  set(manpage ${desktop_out}/vexlo-cli.1)
  add_custom_command(OUTPUT ${manpage}
    COMMAND ${CMAKE_COMMAND} -E env ASAN_OPTIONS=detect_leaks=0
      ${VEXLO_HELP2MAN} --no-info --section=1 --version-string=${VEXLO_VERSION_TEXT}
      "--name=convert videos into files that phones and devices play"
      --output=${manpage} $<TARGET_FILE:vexlo-cli>
    DEPENDS vexlo-cli VERBATIM)
  add_custom_target(vexlo_manpage ALL DEPENDS ${manpage})
  install(FILES ${manpage} DESTINATION ${CMAKE_INSTALL_MANDIR}/man1)
else()
  message(WARNING "help2man not found (scripts/setup.sh installs it): no man page is installed")
endif()

# cpack -G DEB. dpkg-shlibdeps names the linked libraries (Qt 6 widgets, network, D-Bus,
# XML, FreeType, fontconfig, libjpeg-turbo); the media libraries and SDL are opened at run
# time and the fonts are read by fontconfig, so the package names those itself.
set(CPACK_PACKAGE_NAME vexlo)
set(CPACK_PACKAGE_VENDOR Vexlo)
set(CPACK_PACKAGE_CONTACT "Vexlo <support@vexlo.example>")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "${VEXLO_TITLE}: convert videos for phones and devices")
set(CPACK_PACKAGE_DESCRIPTION "A batch video converter for the desktop (vexlo) and the terminal (vexlo-cli).")
set(CPACK_PACKAGE_HOMEPAGE_URL "https://vexlo.example/")
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
set(CPACK_STRIP_FILES ON)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_SECTION video)
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
set(CPACK_DEBIAN_PACKAGE_DEPENDS
  "libavcodec59, libavformat59, libavutil57, libavfilter8, libswscale6, libswresample4, \
libsdl2-2.0-0, fonts-dejavu-core, fonts-dejavu-extra")
include(CPack)
