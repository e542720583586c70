// The test and calibration commands "I 0" to "I 6": after the echo the reader sends 0xFC 0xFC
// (or an error code), then the sub-command's reply, with samples from the sensor heads.
#include <cstdlib>

#include "kesvar_emulator/mark_reader.h"
#include "reader/reply.h"
#include "reader/sensor_heads.h"
#include "text_fields.h"

namespace kesvar::emu {

namespace {

constexpr const char* kTestAccepted = "\xFC\xFC";
constexpr const char* kTestDone = "\xFF\xFF";
constexpr const char* kParameterError = "06";
constexpr long long kMostCounted = 9999;
constexpr int kCurveSteps = 64;

int Argument(const std::vector<int>& numbers, std::size_t i) {
    return i < numbers.size() ? numbers[i] : 0;  // a missing argument is 0
}

}  // namespace

void MarkReader::AnswerTestCommand(const std::string& command, Reply& reply) {
    const std::vector<int> numbers = text::NumbersIn(command);
    const int sub = numbers.empty() ? -1 : numbers[0];
    switch (sub) {
        case 0:
        case 5:
            (sub == 0 ? state.testValues : state.curveValues) = {Argument(numbers, 1),
                                                                 Argument(numbers, 2)};
            reply.Add(Reply::Kind::Ack, kTestAccepted);
            reply.Add(Reply::Kind::Ack, kTestDone);
            return;
        case 1:
        case 2:
            return AnswerArea(sub, numbers, reply);
        case 3:
            reply.Add(Reply::Kind::Ack, kTestAccepted);
            reply.Add(Reply::Kind::Ack, FeedCard() ? "EN" : "16");  // the card passed
            return;
        case 4:
            return AnswerGrayLevels(reply);
        case 6:
            return AnswerCurve(Argument(numbers, 1), reply);
        default:
            reply.Add(Reply::Kind::Ack, kParameterError);  // no such sub-command
    }
}

// "I 1 a b c d" and "I 2 a b c d": the cells of lines a to c and columns b to d, line by line;
// "I 1" sends sensor A's cells and then sensor B's, "I 2" sensor A's only. A blank sheet is
// under the heads: each cell reads its column's channel on white paper.
void MarkReader::AnswerArea(int sub, const std::vector<int>& numbers, Reply& reply) {
    const long long a = Argument(numbers, 1), b = Argument(numbers, 2);
    const long long c = Argument(numbers, 3), d = Argument(numbers, 4);
    // The corners may come in either order: the rectangle spans both ways from each.
    const long long cells = (std::llabs(c - a) + 1) * (std::llabs(d - b) + 1);
    const int sensors = sub == 1 ? 2 : 1;
    reply.Add(Reply::Kind::Ack, kTestAccepted);
    if (cells * sensors > kMostCounted) {
        reply.Add(Reply::Kind::Ack, kParameterError);
        return;
    }
    SensorHeads heads(settings.seed, settings.channels, settings.sensorNoise, BlockSeed());
    const int channels = heads.ChannelsPerSensor();
    std::string samples;
    for (int sensor = 0; sensor < sensors; ++sensor) {
        for (long long line = std::min(a, c); line <= std::max(a, c); ++line) {
            for (long long column = std::min(b, d); column <= std::max(b, d); ++column) {
                const long long channel = ((column - 1) % channels + channels) % channels;
                samples += heads.Read(sensor * channels + static_cast<int>(channel), 1.0);
            }
        }
    }
    reply.Add(Reply::Kind::Ack, "EN");
    reply.Add(Reply::Kind::Count, text::CountField(static_cast<long long>(samples.size())));
    reply.Add(Reply::Kind::Data, std::move(samples));
    reply.Add(Reply::Kind::Ack, "EN");
}

// "I 4": every channel on white paper, sensor A's then sensor B's.
void MarkReader::AnswerGrayLevels(Reply& reply) {
    SensorHeads heads(settings.seed, settings.channels, settings.sensorNoise, BlockSeed());
    std::string samples;
    for (int channel = 0; channel < 2 * heads.ChannelsPerSensor(); ++channel) {
        samples += heads.Read(channel, 1.0);
    }
    reply.Add(Reply::Kind::Ack, kTestAccepted);
    reply.Add(Reply::Kind::Count, text::CountField(static_cast<long long>(samples.size())));
    reply.Add(Reply::Kind::Data, std::move(samples));
    reply.Add(Reply::Kind::Ack, "EN");
}

// "I 6 a": the response curve of channel a (1 to channels: sensor A, then sensor B) over a
// grey wedge of 64 steps from a full mark to blank paper.
void MarkReader::AnswerCurve(int channel, Reply& reply) {
    SensorHeads heads(settings.seed, settings.channels, settings.sensorNoise, BlockSeed());
    if (channel < 1 || channel > 2 * heads.ChannelsPerSensor()) {
        reply.Add(Reply::Kind::Ack, kParameterError);
        return;
    }
    std::string samples;
    for (int step = 0; step < kCurveSteps; ++step) {
        samples += heads.Read(channel - 1, static_cast<double>(step) / (kCurveSteps - 1));
    }
    reply.Add(Reply::Kind::Ack, kTestAccepted);
    reply.Add(Reply::Kind::Count, text::CountField(kCurveSteps));
    reply.Add(Reply::Kind::Data, std::move(samples));
    reply.Add(Reply::Kind::Ack, "EN");
}

}  // namespace kesvar::emu
