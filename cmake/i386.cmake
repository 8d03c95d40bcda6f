# 32-bit x86 Linux, built on an x86-64 Debian machine with the i386 multiarch
# packages. The records exchanged with hosts are laid out for 32-bit pointers,
# and the renderer relies on float/double rounding happening exactly where the
# code converts, so SSE2 arithmetic without contraction is part of the target.
set(CMAKE_SYSTEM_NAME Linux)
set(CMAKE_SYSTEM_PROCESSOR i686)

if(NOT CMAKE_C_COMPILER)
  set(CMAKE_C_COMPILER gcc)
endif()
if(NOT CMAKE_CXX_COMPILER)
  set(CMAKE_CXX_COMPILER g++)
endif()

set(QUVO_TARGET_FLAGS "-m32 -msse2 -mfpmath=sse -ffp-contract=off")
set(CMAKE_C_FLAGS_INIT "${QUVO_TARGET_FLAGS}")
set(CMAKE_CXX_FLAGS_INIT "${QUVO_TARGET_FLAGS}")
set(CMAKE_EXE_LINKER_FLAGS_INIT "-m32")
set(CMAKE_SHARED_LINKER_FLAGS_INIT "-m32")
set(CMAKE_MODULE_LINKER_FLAGS_INIT "-m32")

# Flags given on the command line (say, for a sanitizer build) replace the
# _INIT ones above; the target's own must survive that.
foreach(var CMAKE_C_FLAGS CMAKE_CXX_FLAGS CMAKE_EXE_LINKER_FLAGS CMAKE_SHARED_LINKER_FLAGS
            CMAKE_MODULE_LINKER_FLAGS)
  if(DEFINED CACHE{${var}} AND NOT "$CACHE{${var}}" MATCHES "(^| )-m32( |$)")
    set(${var} "${${var}_INIT} $CACHE{${var}}")
  endif()
endforeach()

set(CMAKE_LIBRARY_ARCHITECTURE i386-linux-gnu)
# Search the i386 multiarch folders first, and never the x86-64 ones.
set(CMAKE_IGNORE_PATH /usr/lib/x86_64-linux-gnu /lib/x86_64-linux-gnu)
set(ENV{PKG_CONFIG_LIBDIR} "/usr/lib/i386-linux-gnu/pkgconfig:/usr/share/pkgconfig")
