# Debian's build flags for every program and library, as a Debian package build sets them:
# fortified functions, stack protector, format checks, read-only relocations bound at start.
# The build type keeps the say over optimisation and debug information.
find_program(DPKG_BUILDFLAGS dpkg-buildflags)
if(DPKG_BUILDFLAGS)
  set(default_deb_flags ON)
else()
  set(default_deb_flags OFF)
endif()
option(HT08_DEB_BUILDFLAGS "Compile and link with the flags of dpkg-buildflags" ${default_deb_flags})

function(ht08_deb_buildflags var out)
  execute_process(
    COMMAND ${CMAKE_COMMAND} -E env DEB_BUILD_MAINT_OPTIONS=hardening=+all
            ${DPKG_BUILDFLAGS} --get ${var}
    WORKING_DIRECTORY ${CMAKE_SOURCE_DIR}
    OUTPUT_VARIABLE flags OUTPUT_STRIP_TRAILING_WHITESPACE
    RESULT_VARIABLE failed)
  if(failed)
    message(FATAL_ERROR "dpkg-buildflags --get ${var} failed")
  endif()
  separate_arguments(flags UNIX_COMMAND "${flags}")
  list(REMOVE_ITEM flags -g -O2)
  set(${out} ${flags} PARENT_SCOPE)
endfunction()

if(HT08_DEB_BUILDFLAGS)
  ht08_deb_buildflags(CPPFLAGS cppflags)
  ht08_deb_buildflags(CXXFLAGS cxxflags)
  ht08_deb_buildflags(LDFLAGS ldflags)
  add_compile_options(${cxxflags})
  # Fortification needs the optimiser; an unoptimised build would only warn in every file.
  foreach(flag IN LISTS cppflags)
    if(flag MATCHES "^-D_FORTIFY_SOURCE")
      add_compile_options($<$<NOT:$<CONFIG:Debug>>:${flag}>)
    else()
      add_compile_options(${flag})
    endif()
  endforeach()
  add_link_options(${ldflags})
  message(STATUS "dpkg-buildflags: ${cppflags} ${cxxflags} ${ldflags}")
endif()
