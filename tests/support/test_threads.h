// test_threads.h - a test program's own threads: how many it has, and how many have begun.
//
//   own_thread_count()   the threads of this process (a system-wide snapshot; -1 if none)
//   threads_begun()      the threads that have begun running this image's code since the
//                        program started, the main thread not counted (the loader calls the
//                        image's TLS callback on each, as it begins: tests/support/test_main.cpp)
//
// Wine brings down a process that ends while a thread of its own is still starting, so the
// suite's programs and panelhost see each thread they start begin before they go on.
#pragma once

int own_thread_count();
long threads_begun();
