# DebianConffiles.cmake: run by cpack once the packages are staged: every file a package puts
# under /etc becomes a conffile, so an upgrade keeps the administrator's edits to it.
foreach(component IN LISTS CPACK_COMPONENTS_ALL)
    set(staged "${CPACK_TEMPORARY_INSTALL_DIRECTORY}/${component}")
    file(GLOB_RECURSE etcFiles LIST_DIRECTORIES false RELATIVE "${staged}" "${staged}/etc/*")
    if(etcFiles)
        list(SORT etcFiles)
        list(TRANSFORM etcFiles PREPEND "/")
        list(JOIN etcFiles "\n" conffiles)
        file(WRITE "${CPACK_RLX420_CONFFILES_DIR}/${component}/conffiles" "${conffiles}\n")
        string(TOUPPER "${component}" upper)
        list(APPEND CPACK_DEBIAN_${upper}_PACKAGE_CONTROL_EXTRA
             "${CPACK_RLX420_CONFFILES_DIR}/${component}/conffiles")
    endif()
endforeach()
