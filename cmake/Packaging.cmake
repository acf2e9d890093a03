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

# The icon: the drawing for scalable use and its sizes as the window has them (cmake/Icon.cmake).
foreach(size ${CU_ICON_SIZES})
    install(FILES ${CU_ICON_DIR}/${size}/controleerurl.png
            DESTINATION ${CMAKE_INSTALL_DATADIR}/icons/hicolor/${size}x${size}/apps)
endforeach()
add_custom_target(cu_package_files ALL DEPENDS ${cu_gz})

# The programs go in stripped as Debian strips them, their debug information (compressed) beside
# them in packaging/debug, which scripts/package puts into controleerurl-dbgsym by build ID: a
# crash reported from the field can be read.
set(cu_bins)
foreach(exe controleerurl controleerurl-db)
    set(bin ${cu_gen}/bin/${exe})
    set(debug ${cu_gen}/debug/${exe}.debug)
    add_custom_command(OUTPUT ${bin} ${debug}
                       COMMAND ${CMAKE_COMMAND} -E make_directory ${cu_gen}/bin ${cu_gen}/debug
                       COMMAND ${CMAKE_OBJCOPY} --only-keep-debug --compress-debug-sections
                               $<TARGET_FILE:${exe}> ${debug}
                       COMMAND ${CMAKE_STRIP} --remove-section=.comment --remove-section=.note
                               --strip-unneeded -o ${bin} $<TARGET_FILE:${exe}>
                       COMMAND ${CMAKE_OBJCOPY} --add-gnu-debuglink=${debug} ${bin}
                       DEPENDS ${exe} VERBATIM)
    list(APPEND cu_bins ${bin})
endforeach()
add_custom_target(cu_package_bins ALL DEPENDS ${cu_bins})
install(PROGRAMS ${cu_bins} DESTINATION ${CMAKE_INSTALL_BINDIR})
install(FILES ${cu_pkg}/controleerurl.desktop DESTINATION ${CMAKE_INSTALL_DATADIR}/applications)
install(FILES ${CU_ICON_SVG} DESTINATION ${CMAKE_INSTALL_DATADIR}/icons/hicolor/scalable/apps)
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
# libcurl, OpenSSL and libxml2 are loaded at their first use (src/app/onuse.h), so no link names
# them.
set(CPACK_DEBIAN_PACKAGE_DEPENDS "libcurl4 (>= 7.85), libssl3 (>= 3.0), libxml2 (>= 2.9)")
# TLS verifies the mail server against the system's certificate store; opening a page in the
# desktop's browser asks xdg-settings.
set(CPACK_DEBIAN_PACKAGE_RECOMMENDS "ca-certificates, xdg-utils, man-db, qt6-translations-l10n")
# AUTH with the password in the credential store asks a Secret Service provider for it.
set(CPACK_DEBIAN_PACKAGE_SUGGESTS "gnome-keyring | kwalletmanager")
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_CONTROL_STRICT_PERMISSION ON)
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
include(CPack)
