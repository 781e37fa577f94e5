# Libraries behind cookies, proxy settings and auto-configuration, included by this
# folder's CMakeLists.txt. Defines PLATFORM_NET_THIRD_PARTY_LIBS.

# Public suffixes refuse cookies set for a whole registry ("co.uk").
pkg_check_modules(LIBPSL REQUIRED IMPORTED_TARGET libpsl)

# Duktape runs proxy auto-configuration scripts. The Debian package ships its
# amalgamated source; it is built here because the shared library lacks the
# execution-time check that lets a looping script be stopped. The check calls
# courier_duktape_exec_timeout_check() (pac_script.cpp) every few thousand
# bytecode instructions.
set(COURIER_DUKTAPE_SOURCE_DIR "/usr/share/duktape")
if(NOT EXISTS "${COURIER_DUKTAPE_SOURCE_DIR}/duktape.c")
  message(FATAL_ERROR "duktape-dev is missing: run scripts/install-deps")
endif()
set(COURIER_DUKTAPE_DIR "${CMAKE_CURRENT_BINARY_DIR}/duktape")
file(READ "${COURIER_DUKTAPE_SOURCE_DIR}/duk_config.h" COURIER_DUK_CONFIG)
string(REPLACE "#undef DUK_USE_INTERRUPT_COUNTER" "#define DUK_USE_INTERRUPT_COUNTER"
       COURIER_DUK_CONFIG "${COURIER_DUK_CONFIG}")
string(REPLACE "#undef DUK_USE_EXEC_TIMEOUT_CHECK"
       "#if defined(__cplusplus)\nextern \"C\" {\n#endif\nint courier_duktape_exec_timeout_check(void *udata);\n#if defined(__cplusplus)\n}\n#endif\n#define DUK_USE_EXEC_TIMEOUT_CHECK(udata) courier_duktape_exec_timeout_check((udata))"
       COURIER_DUK_CONFIG "${COURIER_DUK_CONFIG}")
if(NOT COURIER_DUK_CONFIG MATCHES "define DUK_USE_EXEC_TIMEOUT_CHECK")
  message(FATAL_ERROR "duk_config.h of duktape-dev has an unexpected form")
endif()
file(WRITE "${COURIER_DUKTAPE_DIR}/duk_config.h.new" "${COURIER_DUK_CONFIG}")
file(COPY_FILE "${COURIER_DUKTAPE_DIR}/duk_config.h.new" "${COURIER_DUKTAPE_DIR}/duk_config.h" ONLY_IF_DIFFERENT)
file(COPY_FILE "${COURIER_DUKTAPE_SOURCE_DIR}/duktape.h" "${COURIER_DUKTAPE_DIR}/duktape.h" ONLY_IF_DIFFERENT)
# The time check runs every 256 instructions, not every 256K: a loop whose
# body calls a costly built-in (a long indexOf) would otherwise run for
# minutes between two checks. A regular expression and a sort run outside
# the instruction loop, so the regular expression's step counter (every
# 1024 steps) and each partition of the sort call the same check; the
# sandbox's allocator checks the time as well, which stops the built-ins
# that build (join, concat, split, replace ...). The regular expression's
# backtracking stays capped too.
file(READ "${COURIER_DUKTAPE_SOURCE_DIR}/duktape.c" COURIER_DUK_SOURCE)
string(REPLACE "#define DUK_RE_EXECUTE_STEPS_LIMIT 1000000000L" "#define DUK_RE_EXECUTE_STEPS_LIMIT 10000000L"
       COURIER_DUK_SOURCE "${COURIER_DUK_SOURCE}")
string(REPLACE "#define DUK_HTHREAD_INTCTR_DEFAULT (256L * 1024L)" "#define DUK_HTHREAD_INTCTR_DEFAULT 256L"
       COURIER_DUK_SOURCE "${COURIER_DUK_SOURCE}")
string(REPLACE "\t\tre_ctx->steps_count++;\n"
       "\t\tre_ctx->steps_count++;\n\t\tif ((re_ctx->steps_count & 0x3ffU) == 0U && DUK_USE_EXEC_TIMEOUT_CHECK(re_ctx->thr->heap->heap_udata)) {\n\t\t\tDUK_ERROR_RANGE(re_ctx->thr, \"execution timeout\");\n\t\t\tDUK_WO_NORETURN(return NULL;);\n\t\t}\n"
       COURIER_DUK_SOURCE "${COURIER_DUK_SOURCE}")
string(REPLACE "\tDUK_ASSERT_TOP(thr, 3);\n\n\t/* In some cases it may be that lo > hi"
       "\tDUK_ASSERT_TOP(thr, 3);\n\tif (DUK_USE_EXEC_TIMEOUT_CHECK(thr->heap->heap_udata)) {\n\t\tDUK_ERROR_RANGE(thr, \"execution timeout\");\n\t\tDUK_WO_NORETURN(return;);\n\t}\n\n\t/* In some cases it may be that lo > hi"
       COURIER_DUK_SOURCE "${COURIER_DUK_SOURCE}")
# The string searches (indexOf, lastIndexOf, includes, and replace and split
# by a string) compare at each position without a look at the clock: a
# megabyte needle over a longer text ran for minutes within one instruction.
# Each comparison adds its length to a count, and each megabyte of it
# checks the time.
string(REPLACE "}\n\nDUK_LOCAL duk_int_t\nduk__str_search_shared("
       "}\n\nstatic __thread duk_size_t duk__courier_search_bytes;\nDUK_LOCAL duk_small_int_t duk__courier_search_compare(duk_hthread *thr, const void *p, const void *q, duk_size_t len) {\n\tduk__courier_search_bytes += len;\n\tif (duk__courier_search_bytes >= 1048576U) {\n\t\tduk__courier_search_bytes = 0;\n\t\tif (DUK_USE_EXEC_TIMEOUT_CHECK(thr->heap->heap_udata)) {\n\t\t\tDUK_ERROR_RANGE(thr, \"execution timeout\");\n\t\t\tDUK_WO_NORETURN(return 0;);\n\t\t}\n\t}\n\treturn duk_memcmp(p, q, len);\n}\n\nDUK_LOCAL duk_int_t\nduk__str_search_shared("
       COURIER_DUK_SOURCE "${COURIER_DUK_SOURCE}")
string(REPLACE "if (duk_memcmp((const void *) p, (const void *) q_start, (size_t) q_blen) == 0) {"
       "if (duk__courier_search_compare(thr, (const void *) p, (const void *) q_start, (size_t) q_blen) == 0) {"
       COURIER_DUK_SOURCE "${COURIER_DUK_SOURCE}")
string(FIND "${COURIER_DUK_SOURCE}" "duk_memcmp((const void *) p, (const void *) q_start, (size_t) q_blen)" COURIER_DUK_FOUND)
if(NOT COURIER_DUK_FOUND EQUAL -1)
  message(FATAL_ERROR "duktape.c of duktape-dev has an unexpected form (a string search left unchecked)")
endif()
foreach(COURIER_DUK_EDIT "DUK_RE_EXECUTE_STEPS_LIMIT 10000000L" "DUK_HTHREAD_INTCTR_DEFAULT 256L"
        "0x3ffU) == 0U && DUK_USE_EXEC_TIMEOUT_CHECK" "DUK_ASSERT_TOP(thr, 3);\n\tif (DUK_USE_EXEC_TIMEOUT_CHECK"
        "duk__courier_search_compare(thr, (const void *) p, (const void *) q_start, (size_t) q_blen) == 0) {")
  string(FIND "${COURIER_DUK_SOURCE}" "${COURIER_DUK_EDIT}" COURIER_DUK_FOUND)
  if(COURIER_DUK_FOUND EQUAL -1)
    message(FATAL_ERROR "duktape.c of duktape-dev has an unexpected form (${COURIER_DUK_EDIT})")
  endif()
endforeach()
# Reading what a script threw, once its budget has ended, must run none of
# its code: a getter or a Proxy trap could run for ever. This reads an own
# data property as it is stored, and an accessor as undefined.
string(APPEND COURIER_DUK_SOURCE "
DUK_EXTERNAL void courier_duktape_push_own_data_property(duk_context *ctx, duk_idx_t obj_idx, const char *key) {
\tduk_hthread *thr = (duk_hthread *) ctx;
\tduk_hobject *obj = duk_get_hobject(thr, obj_idx);
\tduk_propdesc desc;
\tduk_push_string(thr, key);
\tif (obj == NULL || !duk_hobject_get_own_propdesc(thr, obj, duk_known_hstring(thr, -1), &desc, DUK_GETDESC_FLAG_PUSH_VALUE)) {
\t\tduk_pop(thr);
\t\tduk_push_undefined(thr);
\t\treturn;
\t}
\tduk_remove(thr, -2);
}
")
file(WRITE "${COURIER_DUKTAPE_DIR}/duktape.c.new" "${COURIER_DUK_SOURCE}")
file(COPY_FILE "${COURIER_DUKTAPE_DIR}/duktape.c.new" "${COURIER_DUKTAPE_DIR}/duktape.c" ONLY_IF_DIFFERENT)
unset(COURIER_DUK_SOURCE)
set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS
  "${COURIER_DUKTAPE_SOURCE_DIR}/duk_config.h" "${COURIER_DUKTAPE_SOURCE_DIR}/duktape.c")

add_library(courier_duktape STATIC "${COURIER_DUKTAPE_DIR}/duktape.c")
target_include_directories(courier_duktape PUBLIC "${COURIER_DUKTAPE_DIR}")
# Third-party code: its own warnings are not ours to fix.
target_compile_options(courier_duktape PRIVATE -w)
target_link_libraries(courier_duktape PRIVATE m)

# GIO reads the desktop's proxy settings (GSettings) and asks NetworkManager
# and ModemManager over D-Bus.
pkg_check_modules(NET_GIO REQUIRED IMPORTED_TARGET gio-2.0)

# MIT Kerberos' GSSAPI answers Negotiate (SPNEGO) challenges.
pkg_check_modules(NET_GSSAPI REQUIRED IMPORTED_TARGET krb5-gssapi)

set(PLATFORM_NET_THIRD_PARTY_LIBS PkgConfig::LIBPSL PkgConfig::NET_GIO PkgConfig::NET_GSSAPI courier_duktape)
