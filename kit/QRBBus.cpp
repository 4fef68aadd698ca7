/*
 * Builds the bus object with every probe record zeroed.
 */
#include "kit/QRBBus.h"

#include <cstring>

CQRBBus::CQRBBus() { std::memset(m_SysPara, 0, sizeof m_SysPara); }

CQRBBus::~CQRBBus() = default;
