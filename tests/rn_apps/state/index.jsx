// zustand, and Redux Toolkit with react-redux.
import { configureStore, createSlice } from '@reduxjs/toolkit';
import { useEffect } from 'react';
import { AppRegistry, Text, View } from 'react-native';
import { Provider, useDispatch, useSelector } from 'react-redux';
import { create } from 'zustand';
import { report } from '../common/report.js';

const useBears = create((set) => ({ bears: 0, add: () => set((state) => ({ bears: state.bears + 1 })) }));

const counter = createSlice({
  name: 'counter',
  initialState: { value: 0 },
  reducers: { increment: (state) => void (state.value += 1) },
});
const store = configureStore({ reducer: { counter: counter.reducer } });

function Counters() {
  const bears = useBears((state) => state.bears);
  const add = useBears((state) => state.add);
  const value = useSelector((state) => state.counter.value);
  const dispatch = useDispatch();
  useEffect(() => {
    add();
    dispatch(counter.actions.increment());
    dispatch(counter.actions.increment());
  }, [add, dispatch]);
  useEffect(() => {
    if (bears === 1 && value === 2) report('rendered state', `zustand=${bears}`, `redux=${value}`);
  }, [bears, value]);
  return (
    <View style={{ flex: 1, alignItems: 'center', justifyContent: 'center' }}>
      <Text style={{ fontSize: 22 }}>zustand bears: {bears}</Text>
      <Text style={{ fontSize: 22 }}>redux counter: {value}</Text>
    </View>
  );
}

AppRegistry.registerComponent('tavrone', () => () => (
  <Provider store={store}>
    <Counters />
  </Provider>
));
