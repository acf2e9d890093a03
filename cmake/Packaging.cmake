# The Debian package: install rules for the program and the files a desktop system expects, and
# CPack's DEB generator. On in the Release build of scripts/package (-DCU_PACKAGE=ON).
option(CU_PACKAGE "Install rules and the Debian package" OFF)
if(NOT CU_PACKAGE)
    return()
endif()

include(GNUInstallDirs)
set(CMAKE_INSTALL_DEFAULT_DIRECTORY_PERMISSIONS
    OWNER_READ OWNER_WRITE OWNER_EXECUTE GROUP_READ GROUP_EXECUTE WORLD_READ WORLD_EXECUTE)
set(cu_pkg ${CMAKE_SOURCE_DIR}/packaging)
set(cu_gen ${CMAKE_BINARY_DIR}/packaging)

# The changelog's newest entry names the version being packaged.
file(STRINGS ${cu_pkg}/changelog cu_top LIMIT_COUNT 1)
if(NOT cu_top MATCHES "^controleerurl \\(${PROJECT_VERSION}\\) ")
    message(FATAL_ERROR "packaging/changelog does not begin with version ${PROJECT_VERSION}")
endif()

# The release's date, the changelog's newest (scripts/package sets SOURCE_DATE_EPOCH from it).
string(TIMESTAMP CU_RELEASE_DATE "%Y-%m-%d" UTC)

# Manual pages and the changelog go in compressed, without names or times in the gzip header.
foreach(page controleerurl.1 controleerurl-db.1)
    configure_file(${cu_pkg}/${page} ${cu_gen}/${page} @ONLY)
endforeach()
configure_file(${cu_pkg}/changelog ${cu_gen}/changelog COPYONLY)
set(cu_gz)
foreach(file controleerurl.1 controleerurl-db.1 changelog)
    add_custom_command(OUTPUT ${cu_gen}/${file}.gz
                       COMMAND gzip -9nkf ${cu_gen}/${file}
                       DEPENDS ${cu_gen}/${file} VERBATIM)
    list(APPEND cu_gz ${cu_gen}/${file}.gz)
endforeach()

# The icon: one drawing, shipped as it is for scalable use and rendered to each size of the
# hicolor theme.
find_program(CU_RSVG_CONVERT rsvg-convert REQUIRED)
set(cu_svg ${cu_pkg}/controleerurl.svg)
set(cu_icons)
foreach(size 16 22 24 32 48 64 128 256)
    set(png ${cu_gen}/icons/${size}/controleerurl.png)
    add_custom_command(OUTPUT ${png}
                       COMMAND ${CMAKE_COMMAND} -E make_directory ${cu_gen}/icons/${size}
                       COMMAND ${CU_RSVG_CONVERT} -w ${size} -h ${size} -o ${png} ${cu_svg}
                       DEPENDS ${cu_svg} VERBATIM)
    list(APPEND cu_icons ${png})
    install(FILES ${png} DESTINATION ${CMAKE_INSTALL_DATADIR}/icons/hicolor/${size}x${size}/apps)
endforeach()
add_custom_target(cu_package_files ALL DEPENDS ${cu_gz} ${cu_icons})

install(TARGETS controleerurl controleerurl-db RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})
install(FILES ${cu_pkg}/controleerurl.desktop DESTINATION ${CMAKE_INSTALL_DATADIR}/applications)
install(FILES ${cu_svg} DESTINATION ${CMAKE_INSTALL_DATADIR}/icons/hicolor/scalable/apps)
install(FILES ${cu_pkg}/example.pluvek.controleerurl.metainfo.xml
        DESTINATION ${CMAKE_INSTALL_DATADIR}/metainfo)
install(FILES ${cu_gen}/controleerurl.1.gz ${cu_gen}/controleerurl-db.1.gz
        DESTINATION ${CMAKE_INSTALL_MANDIR}/man1)
install(FILES ${cu_pkg}/controleerurl.service ${cu_pkg}/controleerurl.timer
        DESTINATION lib/systemd/user)
install(FILES ${cu_pkg}/copyright ${cu_pkg}/README.Debian ${cu_gen}/changelog.gz
        DESTINATION ${CMAKE_INSTALL_DOCDIR})

set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME controleerurl)
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGE_VENDOR "PLUVEK Voduruzavo")
set(CPACK_PACKAGE_CONTACT "PLUVEK Voduruzavo <info@pluvek.example>")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "mail per-page warnings when a site's HTML files change")
string(JOIN "\n" CPACK_PACKAGE_DESCRIPTION
    "Controleer URL watches a list of HTML files in a web server's document"
    "directory, or pages fetched from the web server itself over HTTP or HTTPS."
    "On every run it decides which of them changed, by modification time, size"
    "or content, and mails a warning in the page's language (Dutch or English)"
    "to every address registered for that page, over SMTP."
    ""
    "Each user who watches pages makes a page database once with"
    "controleerurl-db, sets up the pages, recipients and mail server in the"
    "program's window, and enables the systemd user timer of the package, which"
    "then runs it every hour, unattended.")
set(CPACK_DEBIAN_PACKAGE_SECTION web)
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
set(CPACK_DEBIAN_PACKAGE_HOMEPAGE "https://www.pluvek.example/")
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
# TLS verifies the mail server against the system's certificate store; opening a page in the
# desktop's browser asks xdg-settings.
set(CPACK_DEBIAN_PACKAGE_RECOMMENDS "ca-certificates, xdg-utils")
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_CONTROL_STRICT_PERMISSION ON)
set(CPACK_STRIP_FILES ON)
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
include(CPack)
