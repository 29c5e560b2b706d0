# The data the programs carry and how they are installed: help.pdf rendered from its
# source, the desktop icons, the install rules and the Debian package (cpack -G DEB).
#
# Installed layout (GNUInstallDirs' BINDIR and DATADIR, by default bin and share; what
# GetBaseNames looks for beside the executable):
#   bin/vellumark, bin/vellumark-convert, bin/vellumark-extract
#   share/man/man1/vellumark-convert.1.gz      (MANDIR)
#   share/vellumark/help.pdf                  (the executable's folder on Windows)
#   share/applications, share/metainfo, share/icons/hicolor/<size>/apps/vellumark.png

include(GNUInstallDirs)
# GetBaseNames finds an installed program's data in ../share/vellumark from its bin
# folder: install folders that break that layout would leave the program without its help.
if(NOT WIN32)
    file(RELATIVE_PATH VELLUMARK_DATA_FROM_BIN ${CMAKE_INSTALL_FULL_BINDIR}
        ${CMAKE_INSTALL_FULL_DATADIR}/vellumark)
    if(NOT VELLUMARK_DATA_FROM_BIN STREQUAL "../share/vellumark")
        message(FATAL_ERROR "The programs look for their data in ../share/vellumark beside "
            "their bin folder; CMAKE_INSTALL_BINDIR (${CMAKE_INSTALL_BINDIR}) and "
            "CMAKE_INSTALL_DATADIR (${CMAKE_INSTALL_DATADIR}) put it in ${VELLUMARK_DATA_FROM_BIN}")
    endif()
endif()

# The organisation's domain reversed, then the program's name: the name Qt gives the
# window on Wayland, so the desktop matches the window to this entry and its icon.
set(VELLUMARK_APP_ID example.corvane.vellumark)
if(WIN32)
    set(VELLUMARK_DATA_DIR ${CMAKE_INSTALL_BINDIR})
else()
    set(VELLUMARK_DATA_DIR ${CMAKE_INSTALL_DATADIR}/vellumark)
endif()

# help.pdf is made from its Markdown source at every change, by Qt itself, into the
# build tree's to_include, where a run from the build tree finds it.
add_executable(make_help_pdf ${PROJECT_SOURCE_DIR}/tools/make_help_pdf.cpp)
target_link_libraries(make_help_pdf PRIVATE vellumark_settings Qt5::Gui)
set(VELLUMARK_HELP_SOURCE ${PROJECT_SOURCE_DIR}/resources/help/help.md)
set(VELLUMARK_HELP_PDF ${PROJECT_BINARY_DIR}/to_include/help.pdf)
add_custom_command(OUTPUT ${VELLUMARK_HELP_PDF}
    COMMAND ${CMAKE_COMMAND} -E make_directory ${PROJECT_BINARY_DIR}/to_include
    # In a sanitized build, leak reports about Qt's offscreen platform would fail the build.
    COMMAND ${CMAKE_COMMAND} -E env QT_QPA_PLATFORM=offscreen ASAN_OPTIONS=detect_leaks=0
            $<TARGET_FILE:make_help_pdf> ${VELLUMARK_HELP_SOURCE} ${VELLUMARK_HELP_PDF}
            "Vellumark Help"
    DEPENDS make_help_pdf ${VELLUMARK_HELP_SOURCE}
    COMMENT "Rendering the help into to_include/help.pdf"
    VERBATIM)
add_custom_target(vellumark_help ALL DEPENDS ${VELLUMARK_HELP_PDF})

if(UNIX AND NOT APPLE)
    # The icon theme wants square icons of fixed sizes; the picture is not square.
    add_executable(make_icon ${PROJECT_SOURCE_DIR}/tools/make_icon.cpp)
    target_link_libraries(make_icon PRIVATE vellumark_settings Qt5::Gui)
    set(VELLUMARK_ICON_SOURCE ${PROJECT_SOURCE_DIR}/resources/icons/corvane_green.png)
    set(VELLUMARK_ICONS)
    foreach(size 48 64 128 256 512)
        set(icon ${PROJECT_BINARY_DIR}/icons/${size}x${size}/vellumark.png)
        add_custom_command(OUTPUT ${icon}
            COMMAND ${CMAKE_COMMAND} -E make_directory ${PROJECT_BINARY_DIR}/icons/${size}x${size}
            COMMAND make_icon ${VELLUMARK_ICON_SOURCE} ${icon} ${size}
            DEPENDS make_icon ${VELLUMARK_ICON_SOURCE}
            COMMENT "Making the ${size}x${size} icon"
            VERBATIM)
        list(APPEND VELLUMARK_ICONS ${icon})
        install(FILES ${icon} DESTINATION ${CMAKE_INSTALL_DATADIR}/icons/hicolor/${size}x${size}/apps)
    endforeach()
    add_custom_target(vellumark_icons ALL DEPENDS ${VELLUMARK_ICONS})

    install(FILES ${PROJECT_SOURCE_DIR}/resources/vellumark.desktop
        DESTINATION ${CMAKE_INSTALL_DATADIR}/applications RENAME ${VELLUMARK_APP_ID}.desktop)
    # The release named in the metainfo is the project's own.
    configure_file(${PROJECT_SOURCE_DIR}/resources/vellumark.metainfo.xml.in
        ${PROJECT_BINARY_DIR}/vellumark.metainfo.xml @ONLY)
    install(FILES ${PROJECT_BINARY_DIR}/vellumark.metainfo.xml
        DESTINATION ${CMAKE_INSTALL_DATADIR}/metainfo RENAME ${VELLUMARK_APP_ID}.metainfo.xml)
endif()

if(TARGET vellumark)
    install(TARGETS vellumark RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})
endif()
install(TARGETS vellumark-convert vellumark-extract RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})

# The manual page of vellumark-convert is made by help2man from the program's own --help
# and --version, so the page and the help never disagree. Compressed, as Debian wants it.
if(UNIX)
    find_program(HELP2MAN help2man)
    if(NOT HELP2MAN)
        message(FATAL_ERROR "help2man makes the manual page of vellumark-convert: "
            "scripts/install-deps installs it")
    endif()
    set(VELLUMARK_CONVERT_MAN ${PROJECT_BINARY_DIR}/man/vellumark-convert.1)
    add_custom_command(OUTPUT ${VELLUMARK_CONVERT_MAN} ${VELLUMARK_CONVERT_MAN}.gz
        COMMAND ${CMAKE_COMMAND} -E make_directory ${PROJECT_BINARY_DIR}/man
        COMMAND ${CMAKE_COMMAND} -E env ASAN_OPTIONS=detect_leaks=0 LC_ALL=C.UTF-8
                ${HELP2MAN} --no-info --no-discard-stderr --section=1
                "--name=convert PDF and DOCX files into plain text files, in batch"
                --include=${PROJECT_SOURCE_DIR}/resources/man/vellumark-convert.h2m
                --output=${VELLUMARK_CONVERT_MAN} $<TARGET_FILE:vellumark-convert>
        COMMAND gzip -9nf -k ${VELLUMARK_CONVERT_MAN}
        DEPENDS vellumark-convert ${PROJECT_SOURCE_DIR}/resources/man/vellumark-convert.h2m
        COMMENT "Making the manual page vellumark-convert.1 from its --help"
        VERBATIM)
    add_custom_target(vellumark_manpage ALL
        DEPENDS ${VELLUMARK_CONVERT_MAN} ${VELLUMARK_CONVERT_MAN}.gz)
    install(FILES ${VELLUMARK_CONVERT_MAN}.gz DESTINATION ${CMAKE_INSTALL_MANDIR}/man1)
endif()
install(FILES ${VELLUMARK_HELP_PDF} DESTINATION ${VELLUMARK_DATA_DIR})

# The Debian package; its dependencies are worked out by dpkg-shlibdeps from the
# libraries the programs link, Tesseract's among them. Its English model is data, which
# dpkg-shlibdeps cannot see: scanned pages are read in English by default.
set(CPACK_PACKAGE_NAME vellumark)
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGE_VENDOR Corvane)
set(CPACK_PACKAGE_CONTACT "Corvane <packages@corvane.example>")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "convert PDF and DOCX files into plain text files")
# Debian wants the long description in lines shorter than 80 characters.
string(CONCAT CPACK_PACKAGE_DESCRIPTION
    "Vellumark turns PDF and Word (DOCX) documents into UTF-8 plain-text files,\n"
    "many at a time, each written to a folder named txt beside its document.\n"
    "It comes with a window for gathering documents and following the run, and\n"
    "with vellumark-convert, the same converter for the command line.")
set(CPACK_STRIP_FILES ON)
set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_SECTION text)
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
# The OCR engine is opened at run time, so the shared-library scan does not see it.
set(CPACK_DEBIAN_PACKAGE_DEPENDS "libtesseract5, tesseract-ocr-eng")
# Help opens through xdg-open; the window asks for the Cleanlooks style on Linux and
# keeps Qt's own style without it.
set(CPACK_DEBIAN_PACKAGE_RECOMMENDS "xdg-utils, qt5-style-plugin-cleanlooks")
include(CPack)
