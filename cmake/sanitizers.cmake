# TARNWELL_SANITIZE=ON: every target built with AddressSanitizer and
# UndefinedBehaviorSanitizer; any report ends the program, so a test that
# trips one fails.
option(TARNWELL_SANITIZE "Build with AddressSanitizer and UndefinedBehaviorSanitizer" OFF)
if(TARNWELL_SANITIZE)
  set(tarnwell_sanitize_flags -fsanitize=address,undefined -fno-omit-frame-pointer -fno-sanitize-recover=all)
  add_compile_options(${tarnwell_sanitize_flags})
  add_link_options(${tarnwell_sanitize_flags})
endif()
