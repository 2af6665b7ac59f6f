// Unit services of the socket component: binding of the socket library, resolvers,
// local addresses, error texts. Users include "engine/AsyncSocket.h".
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "platform/WinSock.h"

namespace AsyncSocket {

// Binds one entry point of the socket library by name (loading and starting the library
// on first use); an empty name only loads and starts it.
void* BindEntryPoint(const std::string& Name);
void* BindEntryPoint2(const std::string& Name);
// Unloads the library when no socket object is alive and no resolver call runs.
void ReleaseWinsock();
void EnterWinsockCall();
void LeaveWinsockCall();
bool WinsockLoaded();
int LiveCount();

bool IsDottedAddress(const std::string& S);
std::uint32_t DecimalPrefixValue(const std::string& S);
// IPv4 address in network order; raises ESocketException.
std::uint32_t SocketResolveHost(const std::string& Host);
// Port number in host order (the low 16 bits of a decimal text); raises ESocketException.
std::uint16_t SocketResolvePort(const std::string& Port, const std::string& Proto);
int SocketResolveProto(const std::string& Proto);
// nullptr when the name does not resolve.
const winsock::THostEntry* SocketGetHostByName(const std::string& Name);
std::string OwnHostName();
// The IPv4 addresses of the own host name, dotted, in the resolver's order; empty when
// the name does not resolve.
std::vector<std::string> LocalAddressList();
std::string ErrorText(int ErrCode);

}  // namespace AsyncSocket
