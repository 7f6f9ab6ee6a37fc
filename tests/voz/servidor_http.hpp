// A tiny HTTP/1.1 server on 127.0.0.1 for download tests: one connection at a time, one answer each.
#pragma once

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <functional>
#include <mutex>
#include <stdexcept>
#include <string>
#include <thread>

namespace vquira::prueba {

class ServidorHttp {
 public:
  struct Respuesta {
    int estado = 200;
    std::string cuerpo;
    std::string ubicacion;                // Location header for redirects
    std::chrono::milliseconds espera{0};  // delay before answering; `soltar` or the end cut it short
    bool sin_longitud = false;            // no Content-Length: the closed connection ends the body
    // Sends only this many bytes of the body, then stalls until `soltar` or the end.
    std::size_t estancar_tras = std::string::npos;
  };
  using Manejador = std::function<Respuesta(const std::string& ruta)>;

  explicit ServidorHttp(Manejador m) : manejador_(std::move(m)) {
    fd_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t n = sizeof a;
    if (fd_ < 0 || ::bind(fd_, reinterpret_cast<sockaddr*>(&a), n) != 0 || ::listen(fd_, 8) != 0 ||
        ::getsockname(fd_, reinterpret_cast<sockaddr*>(&a), &n) != 0) {
      throw std::runtime_error("no loopback socket");
    }
    puerto_ = ntohs(a.sin_port);
    hilo_ = std::jthread([this](std::stop_token s) { atender(s); });
  }
  ~ServidorHttp() {
    hilo_.request_stop();
    hilo_.join();
    ::close(fd_);
  }
  ServidorHttp(const ServidorHttp&) = delete;
  ServidorHttp& operator=(const ServidorHttp&) = delete;

  std::string url(const std::string& ruta) const {
    return "http://127.0.0.1:" + std::to_string(puerto_) + ruta;
  }
  int peticiones() const { return peticiones_; }
  // Ends the current and every later delay at once.
  void soltar() {
    {
      std::lock_guard l(m_);
      soltado_ = true;
    }
    cv_.notify_all();
  }

 private:
  void atender(std::stop_token parar) {
    while (!parar.stop_requested()) {
      pollfd p{fd_, POLLIN, 0};
      if (::poll(&p, 1, 50) <= 0) continue;
      const int c = ::accept4(fd_, nullptr, nullptr, SOCK_CLOEXEC);
      if (c < 0) continue;
      std::string pedido;
      char buf[4096];
      while (pedido.find("\r\n\r\n") == std::string::npos) {
        const ssize_t n = ::recv(c, buf, sizeof buf, 0);
        if (n <= 0) break;
        pedido.append(buf, static_cast<std::size_t>(n));
      }
      ++peticiones_;
      const auto a = pedido.find(' '), b = pedido.find(' ', a + 1);
      const Respuesta r = manejador_(a == std::string::npos ? "" : pedido.substr(a + 1, b - a - 1));
      {
        std::unique_lock l(m_);
        cv_.wait_for(l, parar, r.espera, [this] { return soltado_; });
      }
      std::string salida = "HTTP/1.1 " + std::to_string(r.estado) + " X\r\n";
      if (!r.sin_longitud) salida += "Content-Length: " + std::to_string(r.cuerpo.size()) + "\r\n";
      salida += "Connection: close\r\n";
      if (!r.ubicacion.empty()) salida += "Location: " + r.ubicacion + "\r\n";
      salida += "\r\n" + r.cuerpo.substr(0, r.estancar_tras);
      for (std::size_t hecho = 0; hecho < salida.size();) {
        const ssize_t n = ::send(c, salida.data() + hecho, salida.size() - hecho, MSG_NOSIGNAL);
        if (n <= 0) break;  // the client may hang up early (a body that is too long)
        hecho += static_cast<std::size_t>(n);
      }
      if (r.estancar_tras != std::string::npos) {
        std::unique_lock l(m_);
        cv_.wait(l, parar, [this] { return soltado_; });
      }
      ::close(c);
    }
  }

  Manejador manejador_;
  int fd_ = -1;
  int puerto_ = 0;
  std::atomic<int> peticiones_{0};
  std::mutex m_;
  std::condition_variable_any cv_;
  bool soltado_ = false;
  std::jthread hilo_;
};

}  // namespace vquira::prueba
