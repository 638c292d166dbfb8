#pragma once

// Io's insides, shared by the two translation units that speak Beast (server.cpp, client.cpp).

#include <boost/asio/executor_work_guard.hpp>
#include <boost/asio/io_context.hpp>

#include <thread>

#include "sim/net.h"

namespace wexo_sim::net {

struct Io::Impl {
  boost::asio::io_context context{1};
  boost::asio::executor_work_guard<boost::asio::io_context::executor_type> work{
      context.get_executor()};
  std::thread thread;
};

}  // namespace wexo_sim::net
