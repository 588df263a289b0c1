# Run by CPack (CPACK_PRE_BUILD_SCRIPTS) on its staging tree before the Debian package is made:
# what Debian's policy asks of a package beyond the install. A plain `cmake --install` leaves
# the manual uncompressed and adds none of these.
set(usr "${CPACK_TEMPORARY_DIRECTORY}${CPACK_PACKAGING_INSTALL_PREFIX}")
set(doc "${usr}/share/doc/${CPACK_PACKAGE_NAME}")
file(MAKE_DIRECTORY "${doc}")
configure_file("${CPACK_QUAVERLY_PACKAGING_DIR}/copyright" "${doc}/copyright" COPYONLY)
configure_file("${CPACK_QUAVERLY_PACKAGING_DIR}/changelog.in" "${doc}/changelog" @ONLY)

# gzip -9n: no name or time stamp in the header, so the package is the same on every build.
function(compress file)
  execute_process(COMMAND gzip -9nf "${file}" RESULT_VARIABLE failed)
  if(failed)
    message(FATAL_ERROR "gzip -9n ${file} failed")
  endif()
endfunction()
compress("${doc}/changelog")
compress("${usr}/share/man/man1/quaverly.1")

# The modes a package ships, whatever the umask of the one who makes it.
file(CHMOD "${usr}/share/doc" "${doc}" DIRECTORY_PERMISSIONS
     OWNER_READ OWNER_WRITE OWNER_EXECUTE GROUP_READ GROUP_EXECUTE WORLD_READ WORLD_EXECUTE)
file(CHMOD "${doc}/copyright" "${doc}/changelog.gz" "${usr}/share/man/man1/quaverly.1.gz"
     FILE_PERMISSIONS OWNER_READ OWNER_WRITE GROUP_READ WORLD_READ)
