// asio::ssl's implementation, compiled once for the program (BOOST_ASIO_SEPARATE_COMPILATION).
// Nothing else may include this file.
#include <boost/asio/ssl/impl/src.hpp>
