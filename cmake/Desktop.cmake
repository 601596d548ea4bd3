# What an installed desktop program carries besides the programs and the format file: the
# desktop entry, icons in the hicolor theme, AppStream metainfo, the man pages, the changelog
# and copyright, and the Debian package built from all of it with `cpack -G DEB`.
if(VEXLO_EDITION STREQUAL "general")
  set(VEXLO_APP_ID example.vexlo.VideoConverter)
  set(VEXLO_TITLE "Vexlo Video Converter")
else()
  set(VEXLO_APP_ID example.vexlo.MobileVideoConverter)
  set(VEXLO_TITLE "Vexlo Mobile Video Converter")
endif()
# The release: ChangeLog's first entry names the project's version and gives its date, which
# the metainfo and the man pages carry.
set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS ${CMAKE_SOURCE_DIR}/ChangeLog)
file(READ ${CMAKE_SOURCE_DIR}/ChangeLog changelog)
if(NOT changelog MATCHES "^vexlo \\(([^)]+)\\)")
  message(FATAL_ERROR "ChangeLog does not begin with 'vexlo (VERSION)'")
endif()
if(NOT CMAKE_MATCH_1 STREQUAL PROJECT_VERSION)
  message(FATAL_ERROR "ChangeLog's newest entry is ${CMAKE_MATCH_1}, the project is ${PROJECT_VERSION}")
endif()
if(NOT changelog MATCHES "\n -- [^\n]*>  [A-Z][a-z][a-z], ([0-9]+) ([A-Z][a-z][a-z]) ([0-9][0-9][0-9][0-9]) ")
  message(FATAL_ERROR "ChangeLog's newest entry has no date line")
endif()
set(release_year ${CMAKE_MATCH_3})
set(months Jan Feb Mar Apr May Jun Jul Aug Sep Oct Nov Dec)
list(FIND months ${CMAKE_MATCH_2} release_month)
if(release_month LESS 0)
  message(FATAL_ERROR "ChangeLog's newest date has no month: ${CMAKE_MATCH_2}")
endif()
math(EXPR release_month "${release_month} + 1")
math(EXPR release_day "${CMAKE_MATCH_1}")
foreach(part release_month release_day)
  if(${part} LESS 10)
    set(${part} 0${${part}})
  endif()
endforeach()
set(VEXLO_RELEASE_DATE ${release_year}-${release_month}-${release_day})
if(VEXLO_EDITION STREQUAL "general")
  set(VEXLO_SETTINGS_FILE_NAME vexlovideoconverter.ini)
  set(VEXLO_FORMAT_FILE_NAME vexlovideoformat.ini)
else()
  set(VEXLO_SETTINGS_FILE_NAME vexlomobilevideoconverter.ini)
  set(VEXLO_FORMAT_FILE_NAME vexlomobileformat.ini)
endif()

set(desktop_src ${CMAKE_SOURCE_DIR}/data/desktop)
set(desktop_out ${CMAKE_BINARY_DIR}/desktop)
configure_file(${desktop_src}/vexlo.desktop.in ${desktop_out}/${VEXLO_APP_ID}.desktop @ONLY)
configure_file(${desktop_src}/vexlo.metainfo.xml.in ${desktop_out}/${VEXLO_APP_ID}.metainfo.xml @ONLY)
# The window tests compare the entry's MimeType list with what Add accepts.
set(VEXLO_DESKTOP_ENTRY ${desktop_out}/${VEXLO_APP_ID}.desktop)

# The window finds its theme icon and ties itself to the menu entry by this name.
set_property(SOURCE ${CMAKE_SOURCE_DIR}/guikit/Icons.cpp ${CMAKE_SOURCE_DIR}/app/gui/Application.cpp APPEND
  PROPERTY COMPILE_DEFINITIONS VEXLO_APP_ID="${VEXLO_APP_ID}")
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

# Man pages, the changelog and the copyright, compressed as a distribution ships them
# (gzip -n: no time stamp, so that two builds give the same package).
find_program(VEXLO_GZIP gzip REQUIRED)
function(vexlo_gzip input output)
  execute_process(COMMAND ${VEXLO_GZIP} -9n -c INPUT_FILE ${input} OUTPUT_FILE ${output} COMMAND_ERROR_IS_FATAL ANY)
endfunction()
foreach(page vexlo-cli vexlo)
  configure_file(${CMAKE_SOURCE_DIR}/data/man/${page}.1.in ${desktop_out}/${page}.1 @ONLY)
  vexlo_gzip(${desktop_out}/${page}.1 ${desktop_out}/${page}.1.gz)
  if(TARGET ${page})
    install(FILES ${desktop_out}/${page}.1.gz DESTINATION ${CMAKE_INSTALL_MANDIR}/man1)
  endif()
endforeach()
vexlo_gzip(${CMAKE_SOURCE_DIR}/ChangeLog ${desktop_out}/changelog.gz)
install(FILES ${desktop_out}/changelog.gz ${CMAKE_SOURCE_DIR}/cmake/copyright DESTINATION ${CMAKE_INSTALL_DOCDIR})

# cpack -G DEB. dpkg-shlibdeps names the linked libraries (Qt 6 widgets, network, D-Bus,
# XML, FreeType, fontconfig, libjpeg-turbo); the media libraries and SDL are opened at run
# time and the fonts are read by fontconfig, so the package names those itself (the tests'
# extra DejaVu faces are not needed to run).
set(CPACK_PACKAGE_NAME vexlo)
set(CPACK_PACKAGE_VENDOR Vexlo)
set(CPACK_PACKAGE_CONTACT "Vexlo <support@vexlo.example>")
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "batch video converter for phones and devices")
# Lines of at most 72 characters, as Debian's control files keep them.
set(CPACK_PACKAGE_DESCRIPTION "${VEXLO_TITLE} converts a list of videos and
sound files, one after another, into files that phones, tablets, media
players and game consoles play. A profile for each device or format family
chooses the picture size, the encoders, the bit rates, the frame rate and
the sound; each job may be trimmed, cropped, adjusted in brightness,
contrast, saturation and exposure, and given a text or picture watermark.
.
The package holds the desktop program (vexlo), with a preview player and
snapshots, and the command-line converter on the same engine (vexlo-cli).
The FFmpeg libraries and SDL are opened at run time.")
set(CPACK_PACKAGE_HOMEPAGE_URL "https://vexlo.example/")
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
set(CPACK_STRIP_FILES ON)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_SECTION video)
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
set(CPACK_DEBIAN_PACKAGE_CONTROL_STRICT_PERMISSION ON)
set(CPACK_DEBIAN_PACKAGE_DEPENDS
  "libavcodec59, libavformat59, libavutil57, libavfilter8, libswscale6, libswresample4, \
libsdl2-2.0-0, fonts-dejavu-core")
include(CPack)
