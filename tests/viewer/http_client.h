// http_client.h: a small blocking HTTP and WebSocket client on the loopback for
// the viewer's server tests (Boost.Beast), including requests no library would
// send: raw bytes, chunked bodies, no length, any Host.
#pragma once

// Boost 1.74's Asio uses std::exchange without including its header.
#include <utility>

#include <boost/asio.hpp>
#include <boost/beast/core.hpp>
#include <boost/beast/http.hpp>
#include <boost/beast/websocket.hpp>

#include <map>
#include <memory>
#include <string>
#include <utility>
#include <vector>

namespace testing_http {

namespace asio = boost::asio;
namespace beast = boost::beast;
namespace http = beast::http;
using tcp = asio::ip::tcp;

struct Reply {
    int status = 0; // 0: no answer
    std::string body;
    std::map<std::string, std::string> headers; // names in lower case

    std::string header(const std::string& lower_name) const {
        const auto it = headers.find(lower_name);
        return it == headers.end() ? std::string() : it->second;
    }
};

using Headers = std::vector<std::pair<std::string, std::string>>;

// One connection, kept alive across requests.
class Client {
  public:
    explicit Client(int port) : port_(port), socket_(ioc_) {
        socket_.connect({asio::ip::make_address("127.0.0.1"), static_cast<unsigned short>(port)});
    }

    // Host is 127.0.0.1:PORT and a POST's type application/json unless headers say.
    Reply request(const std::string& method, const std::string& target,
                  const std::string& body = "", const Headers& headers = {}) {
        http::request<http::string_body> req;
        req.method_string(method);
        req.target(target);
        req.version(11);
        req.set(http::field::host, "127.0.0.1:" + std::to_string(port_));
        if (method == "POST") req.set(http::field::content_type, "application/json");
        for (const auto& [name, value] : headers) req.set(name, value);
        if (method == "POST" || !body.empty()) {
            req.body() = body;
            req.prepare_payload();
        }
        beast::error_code ec;
        http::write(socket_, req, ec);
        return ec ? Reply{} : read();
    }
    Reply get(const std::string& target) { return request("GET", target); }
    Reply post(const std::string& target, const std::string& body) {
        return request("POST", target, body);
    }

    // Sends the bytes as they are (what is refused may not all be taken), then
    // reads one answer.
    Reply raw(const std::string& bytes) {
        beast::error_code ec;
        asio::write(socket_, asio::buffer(bytes), ec);
        return read();
    }

    Reply read() {
        http::response_parser<http::string_body> parser;
        parser.body_limit(std::uint64_t{1} << 26);
        beast::error_code ec;
        http::read(socket_, buffer_, parser, ec);
        Reply reply;
        if (!parser.is_header_done()) return reply;
        const auto& res = parser.get();
        reply.status = static_cast<int>(res.result_int());
        reply.body = res.body();
        for (const auto& field : res) {
            std::string name(field.name_string());
            for (char& c : name) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
            reply.headers[name] = std::string(field.value());
        }
        return reply;
    }

    tcp::socket& socket() { return socket_; }
    beast::flat_buffer& buffer() { return buffer_; }

  private:
    int port_;
    asio::io_context ioc_;
    tcp::socket socket_;
    beast::flat_buffer buffer_;
};

// A tab's stream of frames over a WebSocket: messages {"frame": ...} and {"log": [...]}.
class FrameSocket {
  public:
    explicit FrameSocket(int port, const std::string& target = "/api/frames",
                         const std::string& origin = "")
        : ws_(ioc_) {
        ws_.next_layer().connect(
            {asio::ip::make_address("127.0.0.1"), static_cast<unsigned short>(port)});
        if (!origin.empty())
            ws_.set_option(beast::websocket::stream_base::decorator(
                [origin](beast::websocket::request_type& req) {
                    req.set(http::field::origin, origin);
                }));
        ws_.handshake(response_, "127.0.0.1:" + std::to_string(port), target, error_);
    }
    // The handshake's failure, if any, and the server's answer to it.
    const beast::error_code& error() const { return error_; }
    const beast::websocket::response_type& response() const { return response_; }

    std::string next() {
        beast::flat_buffer buffer;
        ws_.read(buffer);
        return beast::buffers_to_string(buffer.data());
    }
    void close() { ws_.close(beast::websocket::close_code::normal); }

  private:
    asio::io_context ioc_;
    beast::websocket::stream<tcp::socket> ws_;
    beast::websocket::response_type response_;
    beast::error_code error_;
};

} // namespace testing_http
