#pragma once

#include <QtGlobal>

namespace cu::test
{

// A port of 127.0.0.1 that refuses every connection for as long as this lives: bound, never
// listening. A port only found free could meanwhile be taken by another test's server, which
// would then take the connection meant to fail.
class ClosedPort
{
public:
    ClosedPort();
    ~ClosedPort();
    ClosedPort(const ClosedPort &) = delete;
    ClosedPort &operator=(const ClosedPort &) = delete;

    // 0 when no port could be bound.
    quint16 port() const { return port_; }

private:
    int fd_ = -1;
    quint16 port_ = 0;
};

} // namespace cu::test
