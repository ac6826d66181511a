#include "image_list/registry_host.h"

#include <gtest/gtest.h>

#include <string>

namespace republish {
namespace {

TEST(RegistryHostTest, TheFirstComponentWhenItLooksLikeAHostElseDockerHub) {
  struct Case {
    const char* reference;
    const char* host;
  } cases[] = {
      {"nginx", "docker.io"},                  // one component: an official image
      {"nginx:1.27", "docker.io"},             // its tag's ':' names no port
      {"prom/node-exporter:v1", "docker.io"},  // a namespace, not a host
      {"library/nginx", "docker.io"},
      {"docker.io/library/alpine", "docker.io"},                        // Docker Hub named
      {"index.docker.io/library/alpine:3.20", "docker.io"},             // and by its old name
      {"registry-1.docker.io/library/alpine", "registry-1.docker.io"},  // another host to docker
      {"ghcr.io/org/app:1", "ghcr.io"},                                 // a '.'
      {"registry:5000/app", "registry:5000"},                           // a ':' (a port)
      {"localhost/app", "localhost"},                                   // localhost
      {"localhost", "docker.io"},                                       // alone it is a repository
      {"MyRegistry/app", "MyRegistry"},                                 // an uppercase letter
      {"[::1]:5000/app", "[::1]:5000"},                                 // an address
      {"quay.io/a/b/c@sha256:0", "quay.io"},                            // deeper paths and a digest
  };
  for (const Case& c : cases) EXPECT_EQ(registryHost(c.reference), c.host) << c.reference;
}

}  // namespace
}  // namespace republish
