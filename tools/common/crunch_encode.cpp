#include "common/crunch_encode.h"

#include <algorithm>
#include <functional>
#include <queue>

namespace {

constexpr size_t kWindow = 4096;
constexpr size_t kMinMatch = 2;
constexpr size_t kMaxMatch = 17;

// The longest match (up to 17 bytes) at every position, and a distance that
// gives it. Every earlier position in the window that starts with the same two
// bytes is tried, so the result is exact.
void FindLongestMatches(std::span<const uint8_t> in, std::vector<uint8_t>& length, std::vector<uint16_t>& distance) {
    const size_t n = in.size();
    length.assign(n, 0);
    distance.assign(n, 0);
    std::vector<int32_t> head(65536, -1), previous(n, -1);
    for (size_t i = 0; i + 1 < n; i++) {
        const unsigned key = unsigned(in[i]) << 8 | in[i + 1];
        const size_t most = std::min(kMaxMatch, n - i);
        size_t best = 0;
        for (int32_t j = head[key]; j >= 0 && i - size_t(j) <= kWindow; j = previous[size_t(j)]) {
            size_t k = 2;
            while (k < most && in[size_t(j) + k] == in[i + k]) k++;
            if (k > best) {
                best = k;
                distance[i] = uint16_t(i - size_t(j));
                if (best == most) break;
            }
        }
        length[i] = uint8_t(best);
        previous[i] = head[key];
        head[key] = int32_t(i);
    }
}

}  // namespace

std::vector<uint8_t> CrunchEncodeLz(std::span<const uint8_t> in) {
    const size_t n = in.size();
    if (n == 0) return {};
    std::vector<uint8_t> longest;
    std::vector<uint16_t> distance;
    FindLongestMatches(in, longest, distance);

    // Shortest encoding of the first i bytes that used a number of items
    // congruent to k modulo 8; an item that opens a group of eight also pays
    // for the group's flag byte.
    constexpr uint32_t kUnreached = UINT32_MAX;
    std::vector<uint32_t> cost((n + 1) * 8, kUnreached);
    std::vector<uint8_t> step((n + 1) * 8, 0);  // item that reached the state: 1 literal, 2..17 match length
    cost[0] = 0;
    for (size_t i = 0; i < n; i++) {
        for (size_t k = 0; k < 8; k++) {
            if (cost[i * 8 + k] == kUnreached) continue;
            const uint32_t base = cost[i * 8 + k] + (k == 0 ? 1 : 0);
            const size_t next = (k + 1) & 7;
            auto relax = [&](size_t to, uint32_t value, uint8_t item) {
                if (value < cost[to * 8 + next]) {
                    cost[to * 8 + next] = value;
                    step[to * 8 + next] = item;
                }
            };
            relax(i + 1, base + 1, 1);
            for (size_t len = kMinMatch; len <= longest[i]; len++) relax(i + len, base + 2, uint8_t(len));
        }
    }

    size_t state = 0;
    for (size_t k = 1; k < 8; k++)
        if (cost[n * 8 + k] < cost[n * 8 + state]) state = k;
    std::vector<uint8_t> items;  // the chosen items, last first
    for (size_t i = n, k = state; i > 0; k = (k + 7) & 7) {
        items.push_back(step[i * 8 + k]);
        i -= step[i * 8 + k];
    }
    std::reverse(items.begin(), items.end());

    std::vector<uint8_t> out;
    out.reserve(cost[n * 8 + state]);
    size_t flagAt = 0, position = 0;
    for (size_t item = 0; item < items.size(); item++) {
        if (item % 8 == 0) {
            flagAt = out.size();
            out.push_back(0);
        }
        const size_t len = items[item];
        if (len == 1) {
            out.push_back(in[position]);
        } else {
            out[flagAt] |= uint8_t(1 << (item % 8));
            const unsigned word = unsigned(len - kMinMatch) << 12 | unsigned(distance[position] - 1);
            out.push_back(uint8_t(word >> 8));
            out.push_back(uint8_t(word));
        }
        position += len;
    }
    return out;
}

std::vector<uint8_t> CrunchEncodeHuffman(std::span<const uint8_t> in) {
    if (in.empty()) return {};
    struct Node {
        int left = -1, right = -1;
        uint8_t value = 0;
    };
    std::vector<Node> nodes;
    uint64_t counts[256] = {};
    for (uint8_t byte : in) counts[byte]++;
    // Ties are broken by node number, so the tree is the same on every machine.
    using Weighted = std::pair<uint64_t, int>;
    std::priority_queue<Weighted, std::vector<Weighted>, std::greater<>> queue;
    for (int value = 0; value < 256; value++) {
        if (!counts[value]) continue;
        nodes.push_back({-1, -1, uint8_t(value)});
        queue.push({counts[value], int(nodes.size()) - 1});
    }
    while (queue.size() > 1) {
        const Weighted a = queue.top();
        queue.pop();
        const Weighted b = queue.top();
        queue.pop();
        nodes.push_back({a.second, b.second, 0});
        queue.push({a.first + b.first, int(nodes.size()) - 1});
    }
    const int root = queue.top().second;

    // The tree as the decoder reads it. A tree byte is fetched as soon as the
    // previous one is used up, even after the last node.
    std::vector<uint8_t> out{0};
    size_t treeByte = 0;
    int treeBit = 0;
    std::vector<std::vector<bool>> codes(256);
    std::vector<bool> path;
    auto advance = [&] {
        if (++treeBit < 8) return;
        treeByte = out.size();
        out.push_back(0);
        treeBit = 0;
    };
    std::function<void(int)> write = [&](int index) {
        const Node& node = nodes[size_t(index)];
        if (node.left < 0) {
            out[treeByte] |= uint8_t(1 << treeBit);
            out.push_back(node.value);
            codes[node.value] = path;
            advance();
            return;
        }
        advance();
        path.push_back(false);
        write(node.left);
        path.back() = true;
        write(node.right);
        path.pop_back();
    };
    write(root);

    if (nodes[size_t(root)].left < 0) return out;  // one leaf: no data bits
    uint8_t current = 0;
    int used = 0;
    for (uint8_t byte : in) {
        for (bool bit : codes[byte]) {
            current = uint8_t(current << 1 | (bit ? 1 : 0));
            if (++used == 8) {
                out.push_back(current);
                current = 0;
                used = 0;
            }
        }
    }
    if (used) out.push_back(uint8_t(current << (8 - used)));
    return out;
}
