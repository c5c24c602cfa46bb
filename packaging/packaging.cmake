# Runs after CPack has staged the files of the Debian package and before it
# packs them.  A package that would lack one of the programs is refused,
# with what to install.  Manual pages and the changelog go in compressed, at the
# highest level and without a time stamp, so that the package is the same
# each time it is made.
foreach(program ${CPACK_JBMPATTERN_PROGRAMS})
  file(GLOB_RECURSE found LIST_DIRECTORIES false
       "${CPACK_TEMPORARY_INSTALL_DIRECTORY}/*/bin/${program}")
  if(NOT found)
    if(program STREQUAL "jbmpattern-capture" OR program STREQUAL "jbmpattern-impair")
      set(why " (it needs libpcap: apt-get install libpcap-dev, then configure and build again)")
    endif()
    message(FATAL_ERROR "the package must hold ${program}, which this build lacks${why}")
  endif()
endforeach()
file(GLOB_RECURSE staged LIST_DIRECTORIES false "${CPACK_TEMPORARY_INSTALL_DIRECTORY}/*")
foreach(file ${staged})
  if(file MATCHES "/share/man/man1/[^/]*\\.1$" OR file MATCHES "/share/doc/jbmpattern/changelog$")
    execute_process(COMMAND gzip -9n "${file}" RESULT_VARIABLE failed)
    if(failed)
      message(FATAL_ERROR "could not compress ${file}")
    endif()
  endif()
endforeach()
