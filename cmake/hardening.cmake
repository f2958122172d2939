# Debian's hardening flags (dpkg-buildflags, every feature on: fortified functions,
# the strong stack protector, format checks, a read-only relocation table bound at
# start) in every build but the sanitizer's, whose checks stand in their place and
# whose interceptors do not take fortified calls. Debian's optimisation and debug
# flags are left to the build type, and its file-prefix map to Debian's own builds,
# so that a developer's debugger still finds the sources.
option(TARNWELL_HARDENING "Build with Debian's hardening flags (dpkg-buildflags)" ON)
if(TARNWELL_HARDENING AND NOT TARNWELL_SANITIZE)
  find_program(DPKG_BUILDFLAGS dpkg-buildflags REQUIRED)
  foreach(kind CPPFLAGS CXXFLAGS LDFLAGS)
    execute_process(
      COMMAND ${CMAKE_COMMAND} -E env DEB_BUILD_MAINT_OPTIONS=hardening=+all ${DPKG_BUILDFLAGS} --get ${kind}
      OUTPUT_VARIABLE flags OUTPUT_STRIP_TRAILING_WHITESPACE COMMAND_ERROR_IS_FATAL ANY)
    separate_arguments(flags UNIX_COMMAND "${flags}")
    list(FILTER flags EXCLUDE REGEX "^-(g|O.*|ffile-prefix-map=.*)$")
    set(tarnwell_hardening_${kind} ${flags})
  endforeach()
  add_compile_options(${tarnwell_hardening_CPPFLAGS} ${tarnwell_hardening_CXXFLAGS})
  add_link_options(${tarnwell_hardening_LDFLAGS})
  message(STATUS "Hardening: ${tarnwell_hardening_CPPFLAGS} ${tarnwell_hardening_CXXFLAGS} ${tarnwell_hardening_LDFLAGS}")
endif()
