// A TCP socket that listens on a free port of the loopback, for the test
// stand-ins of what lies between the program and its host.
#pragma once

// The listening socket, its port in port; -1 where none could be made.
int listenOnLoopback(int &port);
