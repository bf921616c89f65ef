#pragma once
// The parts of an "http://" address as the I/O component's web load uses
// them.
#include <string>

struct TIEHTTPAddress {
  std::string Host;
  int Port = 80;
  std::string Path;  // from the first "/" after the host, that "/" included
};

// Splits Address ("http://host[:port]/path", the scheme in any case).
// False with Reason for another scheme, no path, no host, or a port outside
// 1 to 65,535; a port that is no number gives 80.
bool IESplitHTTPAddress(const std::string& Address, TIEHTTPAddress& Parts, std::string& Reason);
