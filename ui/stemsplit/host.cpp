/*
 * Adapts an application host channel to the StemsHost interface, passing each call straight
 * through and returning the channel's own listener ids.
 */
#include "stemsplit/host.h"

#include "appframework/host_channel.h"

namespace tq::stemsplit {
namespace {

class ChannelStemsHost final : public StemsHost {
 public:
  explicit ChannelStemsHost(appframework::HostChannel& channel) : channel_(channel) {}
  void invoke(std::string name, Body body, Headers headers, std::function<void(Reply)> done) override {
    channel_.invoke(std::move(name), std::move(body), std::move(headers), std::move(done));
  }
  Result<ListenerId> listen(const std::string& event, std::function<void(const Json&)> listener) override {
    return channel_.listen(event, std::move(listener));
  }
  void unlisten(ListenerId id) override { channel_.unlisten(id); }

 private:
  // Held by reference and not owned: the channel must outlive this adapter, also when
  // channelStemsHost has handed it to a caller.
  appframework::HostChannel& channel_;
};

}  // namespace

std::unique_ptr<StemsHost> channelStemsHost(appframework::HostChannel& channel) {
  return std::make_unique<ChannelStemsHost>(channel);
}

}  // namespace tq::stemsplit
