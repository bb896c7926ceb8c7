-- The sample database: a small shop. Plain SQL that SQLite and PostgreSQL
-- both take; the build turns it into shop.db (SQLite).
CREATE TABLE categories (
  category_id INTEGER NOT NULL PRIMARY KEY,
  name VARCHAR(50) NOT NULL,
  parent_id INTEGER REFERENCES categories (category_id)
);

CREATE TABLE suppliers (
  supplier_id INTEGER NOT NULL PRIMARY KEY,
  name VARCHAR(80) NOT NULL,
  phone VARCHAR(20),
  UNIQUE (name)
);

CREATE TABLE products (
  product_id INTEGER NOT NULL PRIMARY KEY,
  name VARCHAR(80) NOT NULL,
  category_id INTEGER NOT NULL REFERENCES categories (category_id),
  supplier_id INTEGER REFERENCES suppliers (supplier_id) ON DELETE SET NULL,
  price NUMERIC(10, 2) NOT NULL,
  active BOOLEAN NOT NULL,
  picture BYTEA,
  sku UUID
);

CREATE TABLE customers (
  customer_id INTEGER NOT NULL PRIMARY KEY,
  name VARCHAR(80) NOT NULL,
  email VARCHAR(120),
  notes TEXT,
  created TIMESTAMP NOT NULL
);

CREATE TABLE addresses (
  customer_id INTEGER NOT NULL REFERENCES customers (customer_id) ON DELETE CASCADE,
  address_no INTEGER NOT NULL,
  street VARCHAR(100) NOT NULL,
  city VARCHAR(60) NOT NULL,
  PRIMARY KEY (customer_id, address_no)
);

CREATE TABLE orders (
  order_id INTEGER NOT NULL PRIMARY KEY,
  customer_id INTEGER NOT NULL REFERENCES customers,
  address_no INTEGER NOT NULL,
  order_date DATE NOT NULL,
  delivery_time TIME,
  FOREIGN KEY (customer_id, address_no) REFERENCES addresses (customer_id, address_no)
);

CREATE TABLE order_lines (
  order_id INTEGER NOT NULL REFERENCES orders (order_id) ON DELETE CASCADE,
  line_no INTEGER NOT NULL,
  product_id INTEGER NOT NULL REFERENCES products (product_id),
  quantity INTEGER NOT NULL,
  unit_price NUMERIC(10, 2) NOT NULL,
  PRIMARY KEY (order_id, line_no)
);

CREATE VIEW active_products AS
  SELECT product_id, name, price FROM products WHERE active;

INSERT INTO categories VALUES (1, 'Tools', NULL);
INSERT INTO categories VALUES (2, 'Garden tools', 1);
INSERT INTO categories VALUES (3, 'Books', NULL);
INSERT INTO suppliers VALUES (1, 'Hammer & Sons', '+44 20 7946 0000');
INSERT INTO suppliers VALUES (2, 'Paper Mill', NULL);
INSERT INTO products VALUES (1, 'Claw hammer', 1, 1, 12.50, TRUE, NULL, NULL);
INSERT INTO products VALUES (2, 'Spade', 2, 1, 24.00, TRUE, NULL, NULL);
INSERT INTO products VALUES (3, 'Gardening for beginners', 3, 2, 9.99, FALSE, NULL, NULL);
INSERT INTO customers VALUES (1, 'Ada Byron', 'ada@example.org', NULL, '2024-01-05 10:00:00');
INSERT INTO customers VALUES (2, 'Charles Babbage', NULL, 'Prefers post', '2024-02-11 16:30:00');
INSERT INTO addresses VALUES (1, 1, '12 St James''s Square', 'London');
INSERT INTO addresses VALUES (2, 1, '1 Dorset Street', 'London');
INSERT INTO addresses VALUES (2, 2, 'Marylebone', 'London');
INSERT INTO orders VALUES (1, 1, 1, '2024-03-01', '09:30:00');
INSERT INTO orders VALUES (2, 2, 2, '2024-03-02', NULL);
INSERT INTO order_lines VALUES (1, 1, 1, 2, 12.50);
INSERT INTO order_lines VALUES (1, 2, 2, 1, 24.00);
INSERT INTO order_lines VALUES (2, 1, 3, 3, 9.99);
