#pragma once

namespace platform::security {

// OpenSSL tears its tables down in an exit handler of its own, while
// threads that outlive main() (the worker pool, resolver threads, a request
// still on its way) may still be hashing or speaking TLS: a crash as the
// process ends. This keeps OpenSSL for the whole process instead; the system
// takes its memory back at exit. It decides only if it runs before OpenSSL's
// first initialisation, so it runs before main() wherever this library's
// OpenSSL users are linked, and every entry point here calls it too.
// Any thread, any number of times.
void keepOpenSSLForTheProcess();

}  // namespace platform::security
