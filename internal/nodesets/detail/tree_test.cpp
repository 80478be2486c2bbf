// SPDX-License-Identifier: MIT
// Product trees on their own: their canonical form, their algebra against a model of tuples, and
// the products a fold is written from.
#include "tree.hpp"

#include <gtest/gtest.h>

#include <cstdint>
#include <random>
#include <set>
#include <vector>

namespace nodepart::nodesets::detail {
namespace {

using Tuple = std::vector<Key>;
using Model = std::set<Tuple>;
using ProductList = std::vector<std::vector<RangeSet>>;

Key K(std::uint64_t value) { return MakeKey(1, value); }

void Collect(const Tree& tree, std::size_t depth, Tuple& prefix, Model& out) {
  for (const Entry& entry : tree.entries) {
    for (const Range& r : entry.keys) {
      for (Key k = r.lo; k <= r.hi; ++k) {
        prefix.push_back(k);
        if (depth == 1) {
          out.insert(prefix);
        } else {
          Collect(entry.sub, depth - 1, prefix, out);
        }
        prefix.pop_back();
      }
    }
  }
}

Model TuplesOf(const Tree& tree, std::size_t depth) {
  Model out;
  Tuple prefix;
  Collect(tree, depth, prefix, out);
  return out;
}

Tree FromTuples(const Model& model, std::size_t depth) {
  std::vector<Key> keys;
  for (const Tuple& t : model) keys.insert(keys.end(), t.begin(), t.end());
  return TupleTree(keys.data(), depth, model.size());
}

// A random set of tuples of small numbers, as a few products.
ProductList RandomProducts(std::mt19937_64& random, std::size_t depth) {
  ProductList products(1 + random() % 4);
  for (std::vector<RangeSet>& product : products) {
    for (std::size_t d = 0; d < depth; ++d) {
      std::vector<Range> ranges;
      for (std::uint64_t i = 1 + random() % 2; i > 0; --i) {
        const std::uint64_t lo = random() % 6;
        ranges.push_back({K(lo), K(lo + random() % 3)});
      }
      product.push_back(Normalize(std::move(ranges)));
    }
  }
  return products;
}

Model ModelOf(const ProductList& products) {
  Model model;
  for (const std::vector<RangeSet>& product : products) {
    model.merge(TuplesOf(Product(product), product.size()));
  }
  return model;
}

// The same set of tuples is the same tree however it was built: from products, from its tuples in
// any order, or as a union of pieces.
TEST(Tree, EqualSetsAreEqualTrees) {
  std::mt19937_64 random(20261222);
  for (int round = 0; round < 500; ++round) {
    const std::size_t depth = 2 + random() % 2;
    const ProductList products = RandomProducts(random, depth);
    const Model model = ModelOf(products);
    const Tree tree = FromProducts(products, depth);
    EXPECT_EQ(TuplesOf(tree, depth), model);
    EXPECT_EQ(tree, FromTuples(model, depth));
    std::vector<Tree> singles;
    for (const Tuple& t : model) singles.push_back(FromTuples(Model{t}, depth));
    EXPECT_EQ(UnionAll(std::move(singles), depth), tree);
    EXPECT_EQ(Count(tree, depth), model.size());
    for (const Tuple& t : model) EXPECT_TRUE(Contains(tree, t.data(), depth));
    const Tuple outside(depth, K(9));
    EXPECT_FALSE(Contains(tree, outside.data(), depth));
  }
}

// Runs of tuples (a tuple and the last key of the run's last tuple), in any order, overlapping,
// touching and repeated, are the tree of the tuples they hold.
TEST(Tree, RunsInAnyOrderAreTheTreeOfTheirTuples) {
  std::mt19937_64 random(20261225);
  for (int round = 0; round < 500; ++round) {
    const std::size_t depth = 1 + random() % 3;
    std::vector<Tuple> runs(1 + random() % 12);
    Model model;
    for (Tuple& run : runs) {
      for (std::size_t d = 0; d < depth; ++d) run.push_back(K(random() % (d + 1 == depth ? 9 : 3)));
      const Key hi = run.back() + random() % 4;
      Tuple tuple = run;
      for (Key k = run.back(); k <= hi; ++k) {
        tuple.back() = k;
        model.insert(tuple);
      }
      run.push_back(hi);
    }
    std::vector<Key> laid;
    for (const Tuple& run : runs) laid.insert(laid.end(), run.begin(), run.end());
    const Tree tree = RunTree(laid.data(), depth, runs.size());
    EXPECT_EQ(TuplesOf(tree, depth), model);
    EXPECT_EQ(tree, FromTuples(model, depth));
  }
}

TEST(Tree, OperationsMatchAModelOfTuples) {
  std::mt19937_64 random(20261223);
  for (int round = 0; round < 500; ++round) {
    const std::size_t depth = 2 + random() % 2;
    const ProductList pa = RandomProducts(random, depth);
    const ProductList pb = RandomProducts(random, depth);
    const Tree a = FromProducts(pa, depth);
    const Tree b = FromProducts(pb, depth);
    const Model ma = ModelOf(pa);
    const Model mb = ModelOf(pb);
    Model all = ma;
    all.insert(mb.begin(), mb.end());
    for (const Op op : {Op::kUnion, Op::kIntersection, Op::kDifference, Op::kSymmetricDifference}) {
      Model want;
      for (const Tuple& t : all) {
        if (Keeps(op, ma.contains(t), mb.contains(t))) want.insert(t);
      }
      const Tree got = Combine(a, b, depth, op);
      EXPECT_EQ(TuplesOf(got, depth), want) << static_cast<int>(op);
      EXPECT_EQ(got, FromTuples(want, depth)) << "not canonical, op " << static_cast<int>(op);
    }
  }
}

// The products of a tree are disjoint, their union is the tree, and no two of them differ in one
// number only: such two are one product ("a[1-2]b1c1" rather than "a1b1c1,a2b1c1").
TEST(Tree, ProductsAreDisjointAndNoTwoDifferInOneNumber) {
  std::mt19937_64 random(20261224);
  for (int round = 0; round < 1000; ++round) {
    const std::size_t depth = 2 + random() % 2;
    const Tree tree = FromProducts(RandomProducts(random, depth), depth);
    const ProductList products = Products(tree, depth);
    std::uint64_t names = 0;
    for (const std::vector<RangeSet>& product : products) {
      names += Count(Product(product), depth);
    }
    EXPECT_EQ(names, Count(tree, depth));
    EXPECT_EQ(FromProducts(products, depth), tree);
    for (std::size_t i = 0; i < products.size(); ++i) {
      for (std::size_t j = i + 1; j < products.size(); ++j) {
        std::size_t differing = 0;
        for (std::size_t d = 0; d < depth; ++d) differing += products[i][d] != products[j][d];
        EXPECT_NE(differing, 1U) << "products " << i << " and " << j << " of " << products.size();
      }
    }
  }
}

TEST(Tree, ProductsOfNamesThatDifferInOneNumberAreMerged) {
  // a1b1c1, a1b2c2, a2b1c1: the tree's entries give three products, two of which merge.
  const Model model{{K(1), K(1), K(1)}, {K(1), K(2), K(2)}, {K(2), K(1), K(1)}};
  const ProductList products = Products(FromTuples(model, 3), 3);
  const ProductList want{{{{K(1), K(2)}}, {{K(1), K(1)}}, {{K(1), K(1)}}},
                         {{{K(1), K(1)}}, {{K(2), K(2)}}, {{K(2), K(2)}}}};
  EXPECT_EQ(products, want);
}

}  // namespace
}  // namespace nodepart::nodesets::detail
