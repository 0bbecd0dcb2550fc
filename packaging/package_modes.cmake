# Run by CPack after it has installed the package's files into its staging
# folder and before it packs them: every folder there, those CPack made
# itself included, gets 0755 whatever the builder's umask. The files have
# their modes from the install rules (packaging/CMakeLists.txt).
if(NOT IS_DIRECTORY "${CPACK_TEMPORARY_INSTALL_DIRECTORY}")
  message(FATAL_ERROR "CPack gave no staging folder to set the modes in")
endif()
file(GLOB_RECURSE _entries LIST_DIRECTORIES true "${CPACK_TEMPORARY_INSTALL_DIRECTORY}/*")
foreach(_entry IN LISTS _entries)
  if(IS_DIRECTORY "${_entry}" AND NOT IS_SYMLINK "${_entry}")
    file(CHMOD "${_entry}" DIRECTORY_PERMISSIONS
         OWNER_READ OWNER_WRITE OWNER_EXECUTE GROUP_READ GROUP_EXECUTE WORLD_READ WORLD_EXECUTE)
  endif()
endforeach()
