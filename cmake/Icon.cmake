# The program's icon: one drawing, rendered to each size of the hicolor theme, for the window (a
# resource of the library that sets it) and for the package, which ships the drawing too.
find_program(CU_RSVG_CONVERT rsvg-convert REQUIRED)
set(CU_ICON_SVG ${CMAKE_SOURCE_DIR}/packaging/controleerurl.svg)
set(CU_ICON_SIZES 16 22 24 32 48 64 128 256)
# <size>/controleerurl.png under this directory.
set(CU_ICON_DIR ${CMAKE_BINARY_DIR}/icons)

# Renders the sizes and makes them the resources :/icons/<size>/controleerurl.png of `target`.
function(cu_add_icon_resource target)
    set(pngs)
    foreach(size ${CU_ICON_SIZES})
        set(png ${CU_ICON_DIR}/${size}/controleerurl.png)
        add_custom_command(OUTPUT ${png}
                           COMMAND ${CMAKE_COMMAND} -E make_directory ${CU_ICON_DIR}/${size}
                           COMMAND ${CU_RSVG_CONVERT} -w ${size} -h ${size} -o ${png} ${CU_ICON_SVG}
                           DEPENDS ${CU_ICON_SVG} VERBATIM)
        list(APPEND pngs ${png})
    endforeach()
    qt_add_resources(${target} cu_icon PREFIX /icons BASE ${CU_ICON_DIR} FILES ${pngs})
endfunction()
