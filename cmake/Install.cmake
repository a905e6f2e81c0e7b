# What `cmake --install` places and what `cpack -G DEB` packs: the program, its controller
# program and guide (share/vorn, found from where the program is installed), the examples, and
# what a desktop needs to offer it: the menu entry, the icon and the G-code file type.
include(GNUInstallDirs)

# Packing installs what is built; it does not build the whole tree (tests and all) first.
set(CMAKE_SKIP_INSTALL_ALL_DEPENDENCY ON)

install(FILES share/vesta5.dmc DESTINATION ${CMAKE_INSTALL_DATADIR}/vorn)
install(FILES docs/user-guide.html DESTINATION ${CMAKE_INSTALL_DATADIR}/vorn)
install(DIRECTORY examples/ DESTINATION ${CMAKE_INSTALL_DATADIR}/vorn/examples
        PATTERN "echobridge" EXCLUDE)
install(FILES packaging/vorn.desktop DESTINATION ${CMAKE_INSTALL_DATADIR}/applications)
install(FILES packaging/vorn.svg DESTINATION ${CMAKE_INSTALL_DATADIR}/icons/hicolor/scalable/apps)
install(FILES packaging/vorn-mime.xml DESTINATION ${CMAKE_INSTALL_DATADIR}/mime/packages
        RENAME vorn.xml)
install(FILES README.md DESTINATION ${CMAKE_INSTALL_DOCDIR})

set(CPACK_PACKAGE_NAME vorn)
set(CPACK_PACKAGE_VENDOR "Brackwater Systems")
set(CPACK_PACKAGE_CONTACT "Brackwater Systems <support@brackwater-systems.example>")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "laser cutting and engraving machine control")
set(CPACK_PACKAGE_DESCRIPTION
    "vorn runs a four-axis laser cutting and engraving machine on a DMC-18xx family motion\n"
    "controller: G-code programs, DXF and SVG drawings, engraved pictures, jogging, homing\n"
    "and the machine's settings. Without a controller it runs on its simulated one.")
set(CPACK_PACKAGE_INSTALL_DIRECTORY vorn)
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
set(CPACK_STRIP_FILES ON)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_SECTION science)
set(CPACK_DEBIAN_PACKAGE_HOMEPAGE "https://brackwater-systems.example/vorn")
# The libraries the program links (Qt, zlib, QCustomPlot, dxflib) found by dpkg-shlibdeps; the
# desktop's menu, icon and file-type caches follow the files through their triggers.
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
set(CPACK_DEBIAN_PACKAGE_DEPENDS "qt6-qpa-plugins")
set(CPACK_DEBIAN_PACKAGE_RECOMMENDS "shared-mime-info, desktop-file-utils, hicolor-icon-theme")
set(CPACK_DEBIAN_COMPRESSION_TYPE gzip)
include(CPack)
